// The watchdog's pieces: reading another thread's registers (and a thread
// that does not answer), the memory region and module of an address, the
// position line, and the rules of the return addresses, the profile and the
// last-call samples.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "host/watchdog.h"
#include "platform.h"
#include "test_support.h"
#include "thread_sampling.h"

namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using qvx::platform::ThreadId;

// Samples live threads of the test process and checks the answers against what those threads
// publish, then feeds hand-made numbers to the functions that build the watchdog's lines.
// SpinningThread starts a thread that goes through call_spin into spin_here, and its constructor
// returns only when that thread is about to loop, so a test can sample it at once. The flags are
// shared by all such threads: setting g_stop ends each running loop, and g_local holds the stack
// address published last. Tests read g_spins to see that a sampled thread still runs.
std::atomic<bool> g_stop{false};
std::atomic<uint64_t> g_spins{0};
std::atomic<uint64_t> g_local{0};

__attribute__((noinline)) void spin_here() {
    volatile int local = 0;
    // The address of a local tells the test where this thread's stack is, to compare with the
    // sampled stack pointer.
    g_local = reinterpret_cast<uint64_t>(&local);
    while (!g_stop.load(std::memory_order_relaxed)) g_spins.fetch_add(1, std::memory_order_relaxed);
}

// Not a tail call: its return address into this program stays on the stack.
__attribute__((noinline)) void call_spin() {
    spin_here();
    g_spins.fetch_add(1000, std::memory_order_relaxed);
}

// A thread spinning in spin_here, called by call_spin, optionally with every signal blocked.
class SpinningThread {
public:
    explicit SpinningThread(bool block_signals) {
        // Both are cleared before the thread starts. A g_stop left true by an earlier instance
        // would end the loop at once, and an old g_local would let the wait below pass too early.
        g_stop = false;
        g_local = 0;
        thread_ = std::thread([this, block_signals] {
            // A signal mask belongs to the thread that sets it, so this runs inside the new thread
            // and leaves the test's own thread as it was.
            if (block_signals) {
                sigset_t all;
                sigfillset(&all);
                pthread_sigmask(SIG_BLOCK, &all, nullptr);
            }
            // The plain id_ is written before the atomic ready_, so whoever sees ready_ true also
            // sees the id.
            id_ = qvx::platform::current_thread();
            ready_ = true;
            call_spin();
        });
        while (!ready_ || g_local == 0) std::this_thread::yield();
    }
    ~SpinningThread() {
        // The order matters: without the flag the loop never ends and join would wait for ever.
        g_stop = true;
        thread_.join();
    }
    ThreadId id() const { return id_; }

private:
    // Filled in the constructor's body, when id_ and ready_ already hold their initial values.
    // Started from an initialiser list, the thread could write them before their own initialisers
    // ran.
    std::thread thread_;
    ThreadId id_{};
    std::atomic<bool> ready_{false};
};

std::string this_program() { return std::filesystem::path(qvx::platform::executable_path()).filename().string(); }

TEST(ThreadSampling, RegistersOfARunningThread) {
    SpinningThread spinning(false);
    const auto regs = qvx::platform::read_thread_registers(spinning.id());
    ASSERT_TRUE(regs.has_value());
    const auto module = qvx::platform::module_at(regs->ip);
    ASSERT_TRUE(module.has_value());
    EXPECT_EQ(module->file_name, this_program());
    EXPECT_EQ(module->base, qvx::platform::executable_base());
    // The stack pointer is the thread's own, near its local.
    EXPECT_LT(regs->sp, g_local.load() + 4096);
    // With the check above, this allows one 4096-byte window on either side of the local.
    EXPECT_GT(regs->sp, g_local.load() - 4096);
    const auto region = qvx::platform::memory_region_of(regs->sp);
    ASSERT_TRUE(region.has_value());
    EXPECT_LE(region->base, regs->sp);
    EXPECT_GT(region->end, g_local.load());

    // The thread runs on afterwards.
    const uint64_t before = g_spins;
    while (g_spins == before) std::this_thread::yield();
}

TEST(ThreadSampling, AThreadThatDoesNotAnswerIsUnreadable) {
    SpinningThread blocked(true);
    EXPECT_FALSE(qvx::platform::read_thread_registers(blocked.id(), std::chrono::milliseconds(50)).has_value());
    testing::internal::CaptureStdout();
    // Zero stands for "no sample", which is why a real offset is expected to be above 0.
    EXPECT_EQ(qvx::sample_thread_stack(blocked.id()), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no position line";
    EXPECT_FALSE(qvx::platform::read_thread_registers(qvx::platform::current_thread()).has_value())
        << "a thread cannot sample itself";
    // A reader that timed out leaves the next read sound.
    SpinningThread spinning(false);
    EXPECT_TRUE(qvx::platform::read_thread_registers(spinning.id()).has_value());
}

TEST(ThreadSampling, RegionsAndModules) {
    void* anonymous = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(anonymous, MAP_FAILED);
    const auto addr = reinterpret_cast<uint64_t>(anonymous);
    // An address inside the mapping, not its start, so the lookup must search by range.
    const auto region = qvx::platform::memory_region_of(addr + 100);
    ASSERT_TRUE(region.has_value());
    // The bounds are not compared for equality because the kernel may merge neighbouring mappings
    // of the same kind into one larger region.
    EXPECT_LE(region->base, addr);
    EXPECT_GE(region->end, addr + 8192);
    // Anonymous memory is readable but comes from no file, so it has a region and no module.
    EXPECT_FALSE(qvx::platform::module_at(addr).has_value());
    munmap(anonymous, 8192);
    EXPECT_FALSE(qvx::platform::memory_region_of(addr).has_value());

    const auto libc = qvx::platform::module_at(reinterpret_cast<uint64_t>(&pthread_create));
    ASSERT_TRUE(libc.has_value());
    EXPECT_THAT(libc->file_name, ::testing::StartsWith("libc"));
    EXPECT_NE(libc->base, qvx::platform::executable_base());
}

TEST(Watchdog, PositionLineOfASampledThread) {
    SpinningThread spinning(false);
    testing::internal::CaptureStdout();
    const uint64_t offset = qvx::sample_thread_stack(spinning.id());
    const std::string out = testing::internal::GetCapturedStdout();
    // The pattern must match the whole output, so the line break inside the raw string stands for
    // the one that ends the line. At least one return address is required: the one into call_spin.
    EXPECT_THAT(out, MatchesRegex("watchdog: thread at " + this_program() +
                                  R"(\+0x[0-9a-f]+; exe return addresses on its stack: 0x[0-9a-f]+( 0x[0-9a-f]+)*
)"));
    EXPECT_GT(offset, 0u);
    EXPECT_LT(offset, 0x4000000u);
    testing::internal::CaptureStdout();
    // Two samples give two offsets and print one position line each.
    EXPECT_EQ(qvx::sample_stack_offsets(spinning.id(), 2).size(), 2u);
    EXPECT_EQ(qvx::testing::split_lines(testing::internal::GetCapturedStdout()).size(), 2u);
}

TEST(Watchdog, ReturnAddressesLieStrictlyInsideTheExecutablesSpan) {
    constexpr uint64_t base = 0x5550'0000'0000;
    // The span is 0x4000000 bytes with both ends left out: base and base + 0x4000000 are dropped,
    // base + 1 and base + 0x3FFFFFF stay. Results keep the order of the input, so 0x1234 comes
    // last.
    EXPECT_THAT(qvx::return_address_offsets(std::vector<uint64_t>{base, base + 1, 7, base + 0x3FFFFFF, base + 0x4000000,
                                                                  base - 1, base + 0x1234},
                                            base),
                ElementsAre(1, 0x3FFFFFF, 0x1234));
    // Values below the base must not slip in through unsigned wrap-around.
    EXPECT_TRUE(qvx::return_address_offsets(std::vector<uint64_t>{0, 1, 2}, base).empty());
    std::vector<uint64_t> many;
    for (uint64_t i = 1; i <= 20; ++i) many.push_back(base + i);
    // Twenty addresses qualify, and the list is cut at 12.
    EXPECT_EQ(qvx::return_address_offsets(many, base).size(), 12u);
}

TEST(Watchdog, ProfileLineCountsHighestFirst) {
    // An offset of 0, the result for an unreadable thread, is counted like the others.
    EXPECT_EQ(qvx::profile_line({0x50, 0x30, 0x50, 0, 0x30, 0x50}), "watchdog profile: 0x50:3 0x30:2 0x0:1");
    // Equal counts are ordered by the lower offset, not by which came first.
    EXPECT_EQ(qvx::profile_line({0x2, 0x1}), "watchdog profile: 0x1:1 0x2:1");
    EXPECT_EQ(qvx::profile_line({}), "watchdog profile: ");
}

TEST(Watchdog, LastCallSamplesByCountThenFirstSeen) {
    const std::vector<std::string> names = {"puts", "usleep", "memcpy"};
    // The function's id is in the low half and the return address in the high half: word(1,
    // 0x2000) is 0x0000200000000001.
    auto word = [](uint32_t id, uint32_t lr) { return uint64_t{id} | uint64_t{lr} << 32; };
    // A word of all ones has the id 0xffffffff, which is past the end of the names and so prints
    // as none.
    std::vector<uint64_t> samples(40, ~uint64_t{0});
    EXPECT_THAT(qvx::last_call_lines(samples, names), ElementsAre("watchdog sample: 40/40  none from 0xffffffff"));

    samples.clear();
    for (int i = 0; i < 3; ++i) samples.push_back(word(2, 0x1000));
    for (int i = 0; i < 5; ++i) samples.push_back(word(1, 0x2000));
    for (int i = 0; i < 3; ++i) samples.push_back(word(0, 0x3000));
    samples.push_back(word(1, 0x2004));   // same function, another caller
    samples.push_back(word(9, 0x4000));   // interned after the copy: no name
    // These 27 callers bring the samples to 40 and the distinct words to 32. Only eight lines are
    // printed, so just three of them show; memcpy stands before puts at 3 each because it was seen
    // first.
    for (uint32_t i = 0; i < 27; ++i) samples.push_back(word(0, 0x5000 + 4 * i));
    EXPECT_THAT(qvx::last_call_lines(samples, names),
                ElementsAre("watchdog sample:  5/40  usleep from 0x2000", "watchdog sample:  3/40  memcpy from 0x1000",
                            "watchdog sample:  3/40  puts from 0x3000", "watchdog sample:  1/40  usleep from 0x2004",
                            "watchdog sample:  1/40  none from 0x4000", "watchdog sample:  1/40  puts from 0x5000",
                            "watchdog sample:  1/40  puts from 0x5004", "watchdog sample:  1/40  puts from 0x5008"));
}

}  // namespace
