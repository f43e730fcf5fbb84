/*
 * Takes loaded images through a whole run of the game and turns the outcome into an exit code.
 * run_game drives it: the argument block goes into guest memory first, then the static
 * initialisers run, then _main, and last comes the report. A stopped initialiser does not end the
 * run; its message is carried along and printed at the end. The report reads the counters and
 * notes that the run left in the Machine, so it has to come after the guest code.
 */
#include "host/game_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include <fmt/format.h>

#include "host/coverage.h"
#include "host/guest_access.h"
#include "host/guest_call.h"
#include "host/startup.h"
#include "host/watchdog.h"
#include "input/player_hook.h"
#include "libc/guest_fs.h"
#include "objc/objc_runtime.h"
#include "render/interpolation.h"

namespace qvx {
namespace {

// These limits cut only the printed lines; the stopped count printed for each image still includes
// every initialiser.
constexpr size_t kReportedInitialiserStops = 20;
constexpr size_t kReportedUnknownTargets = 20;

}  // namespace

// Lays out a C argument block for a count of 1: argv[0] points to the name, argv[1] is null, and
// the environment list is empty. It must be in place before any guest code runs, because
// initialisers and _main both receive these addresses.
void write_guest_arguments(uint8_t* mem) {
    write_guest_u32(mem, GUEST_ARGV, GUEST_PROGRAM_NAME);
    write_guest_u32(mem, GUEST_ARGV + 4, 0);
    write_guest_u32(mem, GUEST_ENVP, 0);
    std::memcpy(guest_bytes(mem, GUEST_PROGRAM_NAME), "Tarn", 4);
    // The copy above brings four letters and no terminator; this zero word ends the string.
    write_guest_u32(mem, GUEST_PROGRAM_NAME + 4, 0);
}

// Moves image 0, the game itself, to the end, so the other images are initialised before the
// game's own initialisers can use them. Three images give 1, 2, 0; one gives 0; none gives an
// empty order.
std::vector<size_t> initialiser_image_order(size_t count) {
    std::vector<size_t> order;
    for (size_t i = 1; i < count; ++i) order.push_back(i);
    if (count > 0) order.push_back(0);
    return order;
}

std::vector<std::string> run_static_initialisers(Machine& machine, const std::vector<LoadedImage>& images) {
    std::vector<std::string> stops;
    for (size_t index : initialiser_image_order(images.size())) {
        const LoadedImage& loaded = images[index];
        const Section* section = image_find_section(loaded.image, "__DATA", "__mod_init_func");
        if (!section) continue;
        uint32_t ran = 0, stopped = 0;
        const AddressRange words = image_section_range(loaded.image, *section);
        // The 64-bit counter keeps at + 4 from wrapping at the top of the 32-bit guest space. A
        // tail shorter than one word is ignored: ten bytes yield two initialisers.
        for (uint64_t at = words.begin; at + 4 <= words.end; at += 4) {
            // Read from guest memory: binding has filled what the file left open.
            const uint32_t init = read_guest_u32(machine.mem, uint32_t(at));
            auto result = run_guest(machine, init, 1, GUEST_ARGV, GUEST_ENVP, 0);
            if (result.ok()) {
                ++ran;
            } else {
                ++stopped;
                // The message is kept and the loop goes on to the next initialiser.
                stops.push_back(fmt::format("  {} initialiser {:#x}: {}", loaded.name, init, result.error()));
            }
        }
        fmt::print("{}: {} static initialisers ran to the end, {} stopped\n", loaded.name, ran, stopped);
    }
    return stops;
}

MainResult run_game_main(Machine& machine, const LoadedImage& game) {
    const auto& symbols = game.image.code_symbols;
    auto main_symbol = std::find_if(symbols.begin(), symbols.end(), [](const ImageSymbol& s) { return s.name == "_main"; });
    if (main_symbol == symbols.end()) return {"no _main symbol", false};
    // Bit 0 of the entry address marks Thumb code, as in ARM interworking branches: a Thumb _main
    // at 0x2000 is called as 0x2001.
    auto result = run_guest(machine, main_symbol->addr | (main_symbol->thumb ? 1u : 0u), 1, GUEST_ARGV, GUEST_ENVP, 0);
    // The guest's return value appears only in the text. Any return counts as success, so run_game
    // gives 0 even when main returned 3.
    if (result.ok()) return {fmt::format("main returned {}", *result), true};
    return {fmt::format("main stopped: {}", result.error()), false};
}

std::vector<std::string> os_function_lines(const Machine& machine) {
    std::vector<std::string> lines;
    // Sorting needs a sequence, so the entries are copied and the machine's own table stays as it
    // is.
    std::vector<std::pair<std::string, OsCallStat>> sorted(machine.os_call_stats.begin(), machine.os_call_stats.end());
    // A function first called inside another's call shares its number; the name keeps the order fixed.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second.first_use_order, a.first) < std::tie(b.second.first_use_order, b.first);
    });
    const auto native = std::count_if(sorted.begin(), sorted.end(), [](const auto& e) { return e.second.native; });
    lines.push_back(fmt::format("OS functions used: {} ({} with a native version, {} without), in first-use order:",
                                sorted.size(), native, sorted.size() - native));
    for (const auto& [name, stat] : sorted)
        lines.push_back(fmt::format("  {:>3} {:<7} {:>8} calls  first from {:#x}  {}", stat.first_use_order,
                                    stat.native ? "native" : "MISSING", stat.count, stat.first_caller, name));
    return lines;
}

std::vector<std::string> unknown_target_lines(const Machine& machine) {
    std::vector<std::string> lines;
    std::vector<std::pair<uint32_t, UnknownTargetStat>> sorted(machine.unknown_target_stats.begin(),
                                                                machine.unknown_target_stats.end());
    // Ordering by first sighting comes before the cut below, so the targets kept are the earliest
    // ones, not the most frequent.
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.second.first_seen_order < b.second.first_seen_order; });
    for (size_t i = 0; i < sorted.size() && i < kReportedUnknownTargets; ++i) {
        const auto& [addr, stat] = sorted[i];
        // The division drops the remainder, so an address anywhere inside a symbol's slot gives
        // that symbol's index. The result means something only for addresses whose top hexadecimal
        // digit is E, hence both that test and the bound check before the name is read.
        const uint32_t id = (addr - DATA_SYMBOL_BASE) / DATA_SYMBOL_SIZE;
        const std::string kind = (addr >> 28) == 0xEu && id < machine.data_symbol_names.size()
                                     ? "imported data " + machine.data_symbol_names[id]
                                     : std::string("untranslated code");
        lines.push_back(fmt::format("  call to {:#x} ({}): {} times", addr, kind, stat.count));
    }
    return lines;
}

void print_end_report(const Machine& machine, const std::vector<std::string>& initialiser_stops,
                      const std::string& main_text) {
    for (size_t i = 0; i < initialiser_stops.size() && i < kReportedInitialiserStops; ++i)
        fmt::print("{}\n", initialiser_stops[i]);
    fmt::print("\n");
    for (const std::string& line : os_function_lines(machine)) fmt::print("{}\n", line);
    for (const std::string& line : unknown_target_lines(machine)) fmt::print("{}\n", line);
    print_objc_report(machine);
    files_report(machine);
    for (const std::string& line : machine.touch_log) fmt::print("  {}\n", line);
    print_input_summary();
    if (auto line = interp_stats()) fmt::print("{}\n", *line);
    for (const std::string& note : machine.audio.audio_notes) fmt::print("  {}\n", note);
    fmt::print("audio: {} frames out, peak {}{}\n", machine.audio.frames_out, machine.audio.peak,
               machine.audio.mute ? " (muted)" : "");
    for (const std::string& note : machine.app.run_notes) fmt::print("  {}\n", note);
    // Without a graphics state there are no frame counts to read, and both lines are left out.
    if (machine.gfx) {
        fmt::print("frames presented: {}\n", machine.gfx->frames_presented);
        if (machine.gfx->in_between_presented != 0)
            fmt::print("in-between frames (--fps): {}\n", machine.gfx->in_between_presented);
    }
    // Rounds up, so 1 byte shows as 1 KB and 1025 bytes as 2 KB.
    fmt::print("heap: {} KB in use\n", (machine.heap.bytes_in_use + 1023) / 1024);
    // Comes before the closing line, so the coverage message does not follow "end of run".
    write_coverage();
    fmt::print("end of run: {}\n", main_text);
    std::fflush(stdout);
}

// The images must include the game at index 0, which is read without a check. Without a watchdog
// time no watchdog is started.
int run_game(Machine& machine, const std::vector<LoadedImage>& images, std::optional<uint64_t> watchdog_seconds) {
    write_guest_arguments(machine.mem);
    if (watchdog_seconds) start_watchdog(machine.os_function_names, *watchdog_seconds);
    // Must precede the first guest call: frame_checkpoint fetches the machine through
    // published_machine() while the game is running.
    publish_machine(&machine);
    const std::vector<std::string> stops = run_static_initialisers(machine, images);
    const MainResult main_result = run_game_main(machine, images[0]);
    fmt::print("{}\n", main_result.text);
    print_end_report(machine, stops, main_result.text);
    // A missing _main takes the same exit code as one that stopped, since both leave returned
    // false.
    return main_result.returned ? 0 : EXIT_MAIN_STOPPED;
}

}  // namespace qvx
