/*
 * Turns the game's artwork into an icon file, makes the shortcuts that use it and leaves a marker
 * so that later starts skip the work. The entry point looks for the marker and, if there is none,
 * hands the job to a detached thread, which runs the steps in order and prints one outcome. The
 * first step that fails ends the job with its error, and writing the marker is the last step.
 */
#include "host/shortcut.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "ipa/app_bundle.h"
#include "platform.h"
#include "shortcuts.h"
#include "support/json_file.h"
#include "support/stop.h"
#include "textures/textures.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kIconSide = 256;
// A 6-byte icon header plus one 16-byte directory entry; the same number is the file offset at
// which the image data starts.
constexpr size_t kIconHeaderSize = 22;

// Low byte first, as the icon format wants it: 256 is written as 00 01.
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    put_u16(out, static_cast<uint16_t>(v));
    put_u16(out, static_cast<uint16_t>(v >> 16));
}

// Source rows (or columns) [first, end) of output row i of 256 over n.
std::pair<uint64_t, uint64_t> block(uint64_t i, uint64_t n) {
    // With n = 1024, output row 1 covers source rows 4 to 7.
    const uint64_t first = i * n / kIconSide;
    // A block holds at least one row, so the division by the pixel count in icon_pixels never
    // meets zero. With n = 100, output row 1 would run from 0 to 0 and is widened to [0, 1), so a
    // small picture repeats its pixels.
    return {first, std::max((i + 1) * n / kIconSide, first + 1)};
}

Result<fs::path> absolute_path(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return make_error(fmt::format("{}: {}", path.string(), ec.message()));
    return absolute;
}

Status write_bytes(const fs::path& path, std::span<const uint8_t> bytes) {
    // The bytes go over as a character view with an explicit length, so zero bytes inside a PNG do
    // not cut it short.
    const Status written = write_text_file(path.parent_path(), path.filename().string(),
                                           {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    if (!written) return make_error(fmt::format("{}: {}", path.string(), written.error()));
    return ok_status();
}

Status make_shortcut_files(const fs::path& game_path, const fs::path& build_folder, const fs::path& home_folder) {
    // Both folders are resolved against the current folder now, because the shortcut keeps the
    // paths for later starts.
    auto build = absolute_path(build_folder);
    if (!build) return std::move(build).take_error();
    auto home = absolute_path(home_folder);
    if (!home) return std::move(home).take_error();
    const fs::path icon = *home / "qvx.ico";

    auto artwork = read_archive_root_file(game_path, "iTunesArtwork");
    if (!artwork) return std::move(artwork).take_error();
    auto picture = read_rgb_jpeg(*artwork);
    if (!picture) return make_error(fmt::format("iTunesArtwork: {}", picture.error()));
    const std::vector<uint8_t> png = write_png(kIconSide, kIconSide, icon_pixels(*picture));
    // The icon has to be on disk before the shortcuts are made, since their spec names it by path.
    if (Status written = write_bytes(icon, icon_file(png)); !written) return written;

    const std::string target = platform::executable_path();
    if (target.empty()) return make_error("the path of the running program is unknown");
    std::error_code ec;
    const fs::path working_dir = fs::current_path(ec);
    if (ec) return make_error(fmt::format("the current folder: {}", ec.message()));
    // This quoted form is only for the marker's text; the spec below gets the same arguments as
    // separate, unquoted items.
    const std::string arguments = fmt::format("\"{}\" --home=\"{}\"", build->string(), home->string());

    const platform::ShortcutSpec spec{
        kShortcutName, target, {build->string(), "--home=" + home->string()}, working_dir, icon, png};
    std::string error;
    if (!platform::make_shortcuts(spec, error)) return make_error(error);

    const std::string marker = shortcut_marker_text(target, arguments);
    return write_bytes(*home / "shortcut.txt", {reinterpret_cast<const uint8_t*>(marker.data()), marker.size()});
}

}  // namespace

std::vector<uint8_t> icon_pixels(const RgbImage& picture) {
    std::vector<uint8_t> rgba(size_t{kIconSide} * kIconSide * 4);
    for (uint32_t y = 0; y < kIconSide; ++y) {
        const auto [row, row_end] = block(y, picture.height);
        for (uint32_t x = 0; x < kIconSide; ++x) {
            const auto [column, column_end] = block(x, picture.width);
            uint64_t sum[3] = {0, 0, 0};
            for (uint64_t sy = row; sy < row_end; ++sy)
                for (uint64_t sx = column; sx < column_end; ++sx)
                    for (int c = 0; c < 3; ++c) sum[c] += picture.pixels[(sy * picture.width + sx) * 3 + c];
            // The average is a whole-number division that rounds down: a block of two pixels with
            // red 10 and 13 gives 23 / 2 = 11.
            const uint64_t count = (row_end - row) * (column_end - column);
            uint8_t* out = &rgba[(size_t{y} * kIconSide + x) * 4];
            for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(sum[c] / count);
            out[3] = 255;
        }
    }
    return rgba;
}

std::vector<uint8_t> icon_file(std::span<const uint8_t> png) {
    std::vector<uint8_t> out;
    out.reserve(kIconHeaderSize + png.size());
    put_u16(out, 0);  // reserved
    put_u16(out, 1);  // an icon
    put_u16(out, 1);  // one image
    // The size fields are single bytes, which cannot hold 256, so the format uses 0 for it.
    out.push_back(0);  // width 256
    out.push_back(0);  // height 256
    out.push_back(0);  // no palette
    out.push_back(0);  // reserved
    put_u16(out, 1);   // colour planes
    put_u16(out, 32);  // bits per pixel
    put_u32(out, static_cast<uint32_t>(png.size()));
    put_u32(out, kIconHeaderSize);
    out.insert(out.end(), png.begin(), png.end());
    return out;
}

std::string shortcut_marker_text(const std::string& target, const std::string& arguments) {
    return fmt::format("Shortcuts \"{}\" made for:\n{} {}\nDelete this file to make them again.\n", kShortcutName,
                       target, arguments);
}

void make_shortcuts(const fs::path& game_path, const fs::path& build_folder, const fs::path& home) {
    const Status made = make_shortcut_files(game_path, build_folder, home);
    if (made)
        fmt::print("shortcut: \"{}\" added to the Desktop and the Start menu\n", kShortcutName);
    else
        fmt::print("shortcut: not made ({})\n", made.error());
    std::fflush(stdout);
}

void start_shortcut_thread(const fs::path& game_path, const fs::path& build_folder, const fs::path& home) {
    std::error_code ec;
    // Any entry of that name counts, a dangling link too; when its state
    // cannot be told, the thread tries and says what failed.
    const fs::file_type marker = fs::symlink_status(home / "shortcut.txt", ec).type();
    // A missing entry is reported as not_found and a failed query as none; these two let the work
    // go ahead.
    if (marker != fs::file_type::not_found && marker != fs::file_type::none) return;
    try {
        // Detached, so the start-up does not wait for the icon work. If the process ends first,
        // the work is cut off, and without a marker the next start does it again.
        std::thread(make_shortcuts, game_path, build_folder, home).detach();
    } catch (const std::system_error&) {
        stop_program("failed to spawn thread");
    }
}

}  // namespace qvx
