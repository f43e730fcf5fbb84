// The run loop that drives the game once it has launched: it returns when
// the run ends (window closed, frame limit, guest halted, or no timer for
// ten seconds).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "rc_cpu.h"
#include "uikit/app_state.h"

namespace qvx {

struct Machine;

// Called by UIApplicationMain on the game's Cpu once the delegate has had
// its launch message.
void run_loop(Machine& machine, Cpu& cpu);

// The in-between frames of one game step: n entries due at start + i * step.
std::vector<InBetweenFrame> queue_in_between_frames(double start, double step, uint32_t n);

// Shows the first queued in-between frame by re-running the game's draw
// routine with its recorded arguments; lowers wake to the next entry's due
// time. pass_time is when the pass began.
void render_in_between_frame(Machine& machine, Cpu& cpu, double pass_time, double& wake);

// QVX_EXTRA_SHOTS: "A-B" or "N" of unsigned 64-bit decimals, read once.
std::optional<std::pair<uint64_t, uint64_t>> extra_shot_range();
std::optional<std::pair<uint64_t, uint64_t>> extra_shot_range_from(const char* value);

// The bookkeeping after every presented game or movie frame: the frame
// checkpoint, the QVX_WATCH watches, the --shots files and the --frames limit.
void after_present(Machine& machine);

// A number of QVX_WATCH: every leading "0x" removed, an optional "+", then
// hexadecimal digits that fit in 32 bits.
std::optional<uint32_t> parse_watch_hex(std::string_view text);
// The address a watch text (without its "b:") names, reading the pointer of
// the "*P+O" form from mem; none when a number fails or the pointer is 0.
std::optional<uint32_t> watch_address(const uint8_t* mem, std::string_view text);
// Reads a watch's value, the address wrapping at 2^32.
uint32_t watch_value(const uint8_t* mem, uint32_t address, bool byte_mode);

}  // namespace qvx
