/*
 * Runs a thread beside the game that sleeps until the time is nearly up, samples the game thread
 * and its last OS call, prints a report and ends the process. start_watchdog notes which thread to
 * sample, and watchdog_loop then goes through the report in a fixed order. The samples are plain
 * readings of a thread that keeps running, so values read one after another may belong to
 * different moments. The formatting and counting helpers work only on the values passed to them.
 */
#include "host/watchdog.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "host/coverage.h"
#include "host/machine.h"
#include "host/os_dispatch.h"
#include "host/process_end.h"
#include "host/run_options.h"
#include "host/startup.h"
#include "objc/objc_runtime.h"
#include "support/stop.h"

namespace qvx {
namespace {

using std::chrono::milliseconds;

// 64 MiB above the executable's base; a stack word in that span is taken for a return address.
constexpr uint64_t kExecutableSpan = 0x4000000;
constexpr size_t kMaxReturnAddresses = 12;
// 65536 words of 8 bytes limit one stack copy to 512 KiB.
constexpr uint64_t kMaxStackWords = 65536;
constexpr uint32_t kLastCallSamples = 40;
constexpr size_t kLastCallLines = 8;
constexpr size_t kUiNotes = 15;
// How long the watchdog waits for the lists of the UIKit state.
constexpr milliseconds kListsWait{200};

std::string name_of(uint32_t id, const std::vector<std::string>& names) {
    return id < names.size() ? names[id] : std::string("none");
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) text += ' ';
        text += parts[i];
    }
    return text;
}

// The stack words from sp to the end of its region, at most kMaxStackWords.
std::vector<uint64_t> stack_words(uint64_t sp) {
    std::vector<uint64_t> words;
    const std::optional<platform::MemoryRegion> region = platform::memory_region_of(sp);
    if (!region) return words;
    // The division rounds down, so a partial word at the region's end is left out and the copy
    // stays inside the region.
    const uint64_t count = std::min((region->end - sp) / 8, kMaxStackWords);
    words.resize(count);
    // The game thread runs on: these are whatever the words hold right now.
    std::memcpy(words.data(), reinterpret_cast<const void*>(sp), count * 8);
    return words;
}

void print_ui_state(const Machine& machine) {
    const AppState& app = machine.app;
    std::unique_lock lock(*app.lists_lock, std::defer_lock);
    // The game thread may hold this lock for as long as it hangs, so the wait is bounded, and
    // after it the UI part is left out of the report.
    if (!lock.try_lock_for(kListsWait)) return;
    // Start of the newest notes: with 20 notes it is 5, with 15 or fewer it is 0.
    const size_t first = app.run_notes.size() > kUiNotes ? app.run_notes.size() - kUiNotes : 0;
    const std::vector<std::string> notes(app.run_notes.begin() + static_cast<std::ptrdiff_t>(first),
                                         app.run_notes.end());
    const std::vector<TimerRecord> timers = app.timers;
    // The lists were copied under the lock, so the formatting and printing below do not hold up
    // the game thread.
    lock.unlock();

    std::string text;
    for (const std::string& note : notes) text += fmt::format("watchdog ui: {}\n", note);
    // next_fire is compared with seconds since clock_start, so an overdue timer shows a negative
    // time: next_fire 3.0 at 4.5 s prints -1.500.
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - app.clock_start).count();
    for (const TimerRecord& t : timers)
        text += fmt::format("watchdog timer {:#x}: every {:.3f} s, valid {}, scheduled {}, repeats {}, due in {:.3f} s\n",
                            t.timer, t.interval, t.valid, t.scheduled, t.repeats, t.next_fire - now);
    fmt::print("{}", text);
}

[[noreturn]] void watchdog_loop(std::vector<std::string> names, uint64_t seconds, platform::ThreadId game) {
    // The last-call samples below take 40 times 25 ms, which is the second held back here, so the
    // report comes close to the set time. The test also keeps 0 - 1 from wrapping to a huge sleep.
    if (seconds > 1) std::this_thread::sleep_for(std::chrono::seconds(seconds - 1));

    fmt::print("watchdog host code offsets: {}\n", joined(sample_stack_offsets(game, 2)));

    // An optional profile of n samples. The pauses alone add 3 ms each, so 1000 samples delay the
    // end by at least 3 s. Text that is not a number skips it.
    if (const char* text = std::getenv("QVX_PROFILE")) {
        if (std::optional<uint64_t> n = parse_u64(text)) {
            const uint64_t base = platform::executable_base();
            std::vector<uint64_t> offsets;
            for (uint64_t i = 0; i < *n; ++i) {
                const auto regs = platform::read_thread_registers(game);
                // A sample whose registers could not be read is counted under offset 0, so the
                // counts still add up to n.
                offsets.push_back(regs ? regs->ip - base : 0);
                std::this_thread::sleep_for(milliseconds(3));
            }
            fmt::print("{}\n", profile_line(offsets));
        }
    }

    LastOsCall& last = last_os_call();
    std::vector<uint64_t> samples;
    for (uint32_t i = 0; i < kLastCallSamples; ++i) {
        samples.push_back(last.id_and_lr.load(std::memory_order_relaxed));
        std::this_thread::sleep_for(milliseconds(25));
    }
    for (const std::string& line : last_call_lines(samples, names)) fmt::print("{}\n", line);

    // One atomic load gives an id and a return address that belong together. The count and the
    // arguments are loaded separately and may already come from a later call.
    const uint64_t word = last.id_and_lr.load(std::memory_order_relaxed);
    fmt::print("watchdog: still running after {} s ({} OS calls); last OS call {}({:#x}, {:#x}, {:#x}) from {:#x}\n",
               seconds, last.count.load(std::memory_order_relaxed), name_of(static_cast<uint32_t>(word), names),
               last.r0.load(std::memory_order_relaxed), last.r1.load(std::memory_order_relaxed),
               last.r2.load(std::memory_order_relaxed), static_cast<uint32_t>(word >> 32));

    // Published before the first guest instruction; a watchdog of 0 or 1 s
    // may still come first.
    if (const Machine* machine = machine_pointer()) {
        print_ui_state(*machine);
        // A stale count is fine; the window state is never moved while it exists.
        if (machine->gfx) fmt::print("watchdog: frames presented {}\n", machine->gfx->frames_presented);
        std::fflush(stdout);
        print_objc_report(*machine);
    }
    // Has to come before end_process, which does not return.
    write_coverage();
    end_process(EXIT_WATCHDOG);
}

}  // namespace

std::vector<uint64_t> return_address_offsets(std::span<const uint64_t> words, uint64_t base) {
    std::vector<uint64_t> offsets;
    for (uint64_t word : words) {
        if (offsets.size() == kMaxReturnAddresses) break;
        // A plain range test: any number that happens to fall in the span is listed too. With base
        // 0x140000000, the word 0x140001234 gives 0x1234, while the base itself is left out.
        if (word > base && word < base + kExecutableSpan) offsets.push_back(word - base);
    }
    return offsets;
}

uint64_t sample_thread_stack(platform::ThreadId thread) {
    const std::optional<platform::ThreadRegisters> regs = platform::read_thread_registers(thread);
    // Spaces the samples out. It comes before the failure check, so a failed reading takes its 20
    // ms as well.
    std::this_thread::sleep_for(milliseconds(20));
    if (!regs) return 0;
    const uint64_t base = platform::executable_base();
    std::vector<std::string> found;
    for (uint64_t offset : return_address_offsets(stack_words(regs->sp), base))
        found.push_back(fmt::format("{:#x}", offset));
    const std::optional<platform::ModuleAt> module = platform::module_at(regs->ip);
    const std::string position = module ? fmt::format("{}+{:#x}", module->file_name, regs->ip - module->base)
                                        : fmt::format("{:#x} (no module)", regs->ip);
    fmt::print("watchdog: thread at {}; exe return addresses on its stack: {}\n", position, joined(found));
    return regs->ip - base;
}

std::vector<std::string> sample_stack_offsets(platform::ThreadId thread, uint32_t count) {
    std::vector<std::string> offsets;
    for (uint32_t i = 0; i < count; ++i) offsets.push_back(fmt::format("{:#x}", sample_thread_stack(thread)));
    return offsets;
}

std::string profile_line(const std::vector<uint64_t>& offsets) {
    // The map hands the offsets over in ascending order, and the stable sort keeps that order
    // among equal counts. Offsets 0x20, 0x10, 0x20 give "0x20:2 0x10:1".
    std::map<uint64_t, uint64_t> counts;
    for (uint64_t offset : offsets) ++counts[offset];
    std::vector<std::pair<uint64_t, uint64_t>> sorted(counts.begin(), counts.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> parts;
    for (const auto& [offset, count] : sorted) parts.push_back(fmt::format("{:#x}:{}", offset, count));
    return "watchdog profile: " + joined(parts);
}

std::vector<std::string> last_call_lines(const std::vector<uint64_t>& samples, const std::vector<std::string>& names) {
    // A vector with a linear search, because a map would lose the first-seen order that decides
    // ties.
    std::vector<std::pair<uint64_t, uint32_t>> counts;  // in first-seen order
    for (uint64_t word : samples) {
        auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == word; });
        if (found == counts.end())
            counts.emplace_back(word, 1);
        else
            ++found->second;
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> lines;
    for (size_t i = 0; i < counts.size() && i < kLastCallLines; ++i) {
        // The low half of the word is the function id and the high half the return address:
        // 0x100000000003 is id 3 called from 0x1000.
        const auto [word, count] = counts[i];
        lines.push_back(fmt::format("watchdog sample: {:2}/{}  {} from {:#x}", count, samples.size(),
                                    name_of(static_cast<uint32_t>(word), names), static_cast<uint32_t>(word >> 32)));
    }
    return lines;
}

void start_watchdog(std::vector<std::string> os_function_names, uint64_t seconds) {
    // Must be read here, on the calling thread; inside watchdog_loop it would name the watchdog
    // itself.
    const platform::ThreadId game = platform::current_thread();
    try {
        std::thread(watchdog_loop, std::move(os_function_names), seconds, game).detach();
    } catch (const std::system_error&) {
        stop_program("failed to spawn thread");
    }
}

}  // namespace qvx
