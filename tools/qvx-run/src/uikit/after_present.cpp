/*
 * Runs the per-frame work that follows a present: after_present takes the frame number, hands it
 * to the checkpoint and the memory watches, writes the screenshots that are due, sets the quit
 * flag at the frame limit and then decides whether the next frame must be captured. A capture is
 * therefore requested one call before the call that writes it. The watches are parsed once from
 * QVX_WATCH and keep their last value between calls, so a line is printed only when a value
 * changes.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "host/coverage.h"
#include "host/guest_access.h"
#include "host/hooks.h"
#include "host/machine.h"
#include "render/screenshot.h"
#include "uikit/run_loop.h"

namespace qvx {
namespace {

// The text stays as typed because a pointer form must be resolved again on each pass. An empty
// last differs from every value, so the first successful read is printed even when it is 0.
struct MemoryWatch {
    std::string text;
    std::optional<uint32_t> last;
};

struct Watches {
    std::mutex lock;
    bool parsed = false;
    std::vector<MemoryWatch> list;
};

Watches& watches() {
    static Watches w;
    return w;
}

void run_watches(const Machine& m, uint64_t frame) {
    Watches& w = watches();
    std::lock_guard guard(w.lock);
    if (!w.parsed) {
        // Set before the variable is read, so an unset QVX_WATCH is not looked up again on later
        // frames.
        w.parsed = true;
        if (const char* value = std::getenv("QVX_WATCH")) {
            std::string_view text(value);
            while (true) {
                const size_t comma = text.find(',');
                const std::string_view item = text.substr(0, comma);
                // Empty items are dropped: "b:10,,*20+4" gives two watches.
                if (!item.empty()) w.list.push_back({std::string(item), std::nullopt});
                if (comma == std::string_view::npos) break;
                text.remove_prefix(comma + 1);
            }
        }
    }
    for (MemoryWatch& watch : w.list) {
        std::string_view s = watch.text;
        const bool byte_mode = s.size() >= 2 && s.starts_with("b:");
        if (byte_mode) s.remove_prefix(2);
        const auto address = watch_address(m.mem, s);
        // While a pointer is still null nothing is printed and last stays as it was, so the watch
        // resumes by itself once the pointer is set.
        if (!address) continue;
        const uint32_t value = watch_value(m.mem, *address, byte_mode);
        if (watch.last == value) continue;
        fmt::print("watch f{} {} = {:#x}\n", frame, watch.text, value);
        std::fflush(stdout);
        watch.last = value;
    }
}

// The frame number goes into the name and the extension is replaced: "out/run.png" at frame 120
// becomes "out/run_120.bmp", and "out/" becomes "out/shot_120.bmp".
std::filesystem::path shot_path(const std::string& screenshot_path, uint64_t frame) {
    const std::filesystem::path path(screenshot_path);
    std::string stem = path.stem().string();
    if (stem.empty()) stem = "shot";
    return path.parent_path() / fmt::format("{}_{}.bmp", stem, frame);
}

bool in_shots(const AppState& app, uint64_t frame) {
    return std::find(app.shot_frames.begin(), app.shot_frames.end(), frame) != app.shot_frames.end();
}

}  // namespace

std::optional<uint32_t> parse_watch_hex(std::string_view text) {
    while (text.starts_with("0x")) text.remove_prefix(2);
    if (text.starts_with("+")) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
        v = v * 16 + digit;
        // Checked after each digit, so v is at most 0xFFFFFFFF before the next multiplication and
        // the 64-bit sum cannot wrap, however long the text is.
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

// A plain number is the address itself. "*1000+8" reads the word at 0x1000 and adds 8: if that
// word is 0x2000 the result is 0x2008. A null word gives no address, so the offset alone is never
// watched.
std::optional<uint32_t> watch_address(const uint8_t* mem, std::string_view s) {
    if (!s.starts_with("*")) return parse_watch_hex(s);
    s.remove_prefix(1);
    const size_t plus = s.find('+');
    const auto pointer = parse_watch_hex(s.substr(0, plus));
    const auto offset = parse_watch_hex(plus == std::string_view::npos ? std::string_view("0") : s.substr(plus + 1));
    if (!pointer || !offset) return std::nullopt;
    const uint32_t word = watch_value(mem, *pointer, false);
    if (word == 0) return std::nullopt;
    return word + *offset;
}

uint32_t watch_value(const uint8_t* mem, uint32_t address, bool byte_mode) {
    if (byte_mode) return read_guest_u8(mem, address);
    // Byte by byte so that a word in the last three bytes wraps to address 0
    // instead of reading past the end of guest memory.
    uint32_t value = 0;
    // Lowest address first: the bytes 78 56 34 12 give 0x12345678.
    for (uint32_t i = 0; i < 4; ++i) value |= uint32_t{read_guest_u8(mem, address + i)} << (8 * i);
    return value;
}

void after_present(Machine& m) {
    AppState& app = m.app;
    const uint64_t frame = current_frame(m);
    frame_checkpoint(frame);
    run_watches(m, frame);

    const bool shot = app.screenshot_path && in_shots(app, frame);
    const bool at_limit = app.frame_limit && frame >= *app.frame_limit;
    if (m.gfx && app.screenshot_path && (shot || at_limit)) {
        // Both files of a frame that is a shot and the last one come from the
        // one capture, which writing uses up: keep it for the second file.
        const std::optional<CapturedFrame> capture = m.gfx->captured_frame;
        if (shot)
            if (Status s = write_screenshot_bmp(*m.gfx, shot_path(*app.screenshot_path, frame)); !s)
                add_run_note(app, fmt::format("screenshot: {}", s.error()));
        if (at_limit) {
            m.gfx->captured_frame = capture;
            if (Status s = write_screenshot_bmp(*m.gfx, *app.screenshot_path); !s)
                add_run_note(app, fmt::format("screenshot: {}", s.error()));
            else
                add_run_note(app, fmt::format("saved frame {} to {}", frame, *app.screenshot_path));
        }
    }
    // Outside the screenshot block, so the limit ends the run even without graphics or a
    // screenshot path.
    if (at_limit) app.quit = true;

    if (!m.gfx) return;
    // Assigned on every call, which also clears a request no longer needed. With a shot at frame
    // 10, the call for frame 9 sets it.
    m.gfx->capture_requested = app.screenshot_path && (in_shots(app, frame + 1) ||
                                                        (app.frame_limit && frame + 1 == *app.frame_limit));
}

}  // namespace qvx
