/*
 * Copies the guest regions, runs the draw routine again and compares the copies word by word.
 * Nothing is restored afterwards, so what the second run changed stays in guest memory. The
 * extra-pass marks are set only around that run.
 */
#include "host/render_diff.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "host/guest_call.h"
#include "host/hooks.h"
#include "host/machine.h"
#include "libc/guest_heap.h"

namespace qvx {
namespace {

std::atomic<bool> g_diff_done{false};

std::optional<uint64_t> render_diff_frame() {
    // The variable is read and parsed once, at the first call; later changes to the environment
    // have no effect.
    static const std::optional<uint64_t> frame = parse_frame_variable(std::getenv("QVX_RENDER_DIFF"));
    return frame;
}

struct RegionCopies {
    std::vector<uint8_t> image;  // 0 to 0x3FFFFF
    std::vector<uint8_t> heap;   // HEAP_BASE up to the bump pointer
};

RegionCopies copy_guest_regions(const Machine& machine) {
    const uint8_t* mem = machine.mem;
    // A bump pointer below HEAP_BASE counts as an empty heap, so the end never lies before the
    // start.
    const uint32_t heap_end = std::max(machine.heap.bump, HEAP_BASE);
    return {std::vector<uint8_t>(mem, mem + RC_FLAG_LIMIT), std::vector<uint8_t>(mem + HEAP_BASE, mem + heap_end)};
}

void set_marks(Machine& machine, bool on) {
    set_extra_pass(on);
    if (machine.gfx) machine.gfx->presenting_in_between = on;
}

}  // namespace

std::vector<DiffRange> diff_ranges(std::span<const uint8_t> before, std::span<const uint8_t> after, uint32_t base) {
    std::vector<DiffRange> ranges;
    // Up to 3 bytes after the last whole word are not compared.
    const size_t words = std::min(before.size(), after.size()) / 4;
    for (size_t i = 0; i < words; ++i) {
        uint32_t old_word, new_word;
        std::memcpy(&old_word, before.data() + 4 * i, 4);
        std::memcpy(&new_word, after.data() + 4 * i, 4);
        if (old_word == new_word) continue;
        const uint32_t addr = base + static_cast<uint32_t>(4 * i);
        // At most 64 bytes (16 words) after a range's end still joins it:
        // 0x1000 and 0x1044 make one range, 0x1000 and 0x1048 two.
        if (!ranges.empty() && addr - ranges.back().end <= 64u) {
            // Unchanged words in the gap lie inside the range but are not counted: changes at
            // 0x1000 and 0x1044 give 0x1000..0x1048 with 2 words.
            ranges.back().end = addr + 4;
            ++ranges.back().words;
        } else {
            ranges.push_back({addr, addr + 4, 1, old_word, new_word});
        }
    }
    return ranges;
}

void render_diff(Machine& machine, Cpu& cpu) {
    const std::optional<uint64_t> frame = render_diff_frame();
    if (!frame) return;
    const RenderCall call = recorded_render_call();
    // Tested with "less than", not equality, so the diff still runs at a later frame if no draw
    // call was recorded in time.
    if (call.r0 == 0 || current_frame(machine) < *frame) return;
    // Must come after the tests above, or a pass that is too early would use up the single run.
    if (g_diff_done.exchange(true)) return;

    const RegionCopies before = copy_guest_regions(machine);
    set_marks(machine, true);
    // An untranslated draw routine traps on the running Cpu; the report follows all the same.
    call_guest(cpu, HOOK_DRAW_ROUTINE, {call.r0, call.r1, call.r2});
    set_marks(machine, false);
    // The bump pointer is read again here. If the heap grew during the draw, the new part has no
    // counterpart in the first copy and is left out of the comparison.
    const RegionCopies after = copy_guest_regions(machine);

    std::string text = fmt::format("render diff at frame {}: this={:#x}\n", *frame, call.r0);
    uint64_t changed = 0;
    for (const auto& ranges : {diff_ranges(before.image, after.image, 0), diff_ranges(before.heap, after.heap, HEAP_BASE)}) {
        for (const DiffRange& r : ranges) {
            text += fmt::format("  {:#010x}..{:#010x} {} words (first {:#x} -> {:#x})\n", r.start, r.end, r.words,
                                r.first_old, r.first_new);
            changed += r.words;
        }
    }
    text += fmt::format("render diff: {} words changed\n", changed);
    fmt::print("{}", text);
}

}  // namespace qvx
