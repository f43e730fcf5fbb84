// The run of the game itself: its process arguments, the static
// initialisers of every image (the libraries first, the game last), its
// _main, and the end-of-run report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/images.h"
#include "host/machine.h"

namespace qvx {

// Guest argv (one entry, the executable's name) and envp (empty).
inline constexpr uint32_t GUEST_ARGV = 0xF07FFF80u;
inline constexpr uint32_t GUEST_ENVP = 0xF07FFF88u;
inline constexpr uint32_t GUEST_PROGRAM_NAME = 0xF07FFFC0u;
void write_guest_arguments(uint8_t* mem);

// 1, 2, ..., n - 1, then 0: the libraries in list order, the game last.
std::vector<size_t> initialiser_image_order(size_t count);

// Runs every word of each image's __DATA,__mod_init_func in initialiser
// order and prints one summary line per image that has the section; the
// lines of the initialisers that stopped come back in the order they stopped.
std::vector<std::string> run_static_initialisers(Machine& machine, const std::vector<LoadedImage>& images);

struct MainResult {
    std::string text;  // "main returned N", "main stopped: ..." or "no _main symbol"
    bool returned = false;
};

// Runs the game's first code symbol named exactly "_main".
MainResult run_game_main(Machine& machine, const LoadedImage& game);

// Everything the end-of-run report prints, in its order, on standard output.
void print_end_report(const Machine& machine, const std::vector<std::string>& initialiser_stops,
                      const std::string& main_text);

// The report's part of the host core: the OS functions used, in first-use
// order, and the first unknown call targets.
std::vector<std::string> os_function_lines(const Machine& machine);
std::vector<std::string> unknown_target_lines(const Machine& machine);

// After binding: arguments, watchdog, publication of the machine,
// initialisers, _main and the report. Returns the exit code.
int run_game(Machine& machine, const std::vector<LoadedImage>& images, std::optional<uint64_t> watchdog_seconds);

}  // namespace qvx
