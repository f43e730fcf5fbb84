// The game library as qvx-run sees it: a shared library built from C in the
// generated layout plus the runtime source, loaded by path. Checks the five
// exports, the flag table, and that translated code reaches the host through
// the three callbacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "game_library.h"
#include "test_support.h"

namespace {

using rc_test::game_library;

struct Call {
    std::string kind;  // "slot", "address" or "trace"
    uint32_t addr;
    const Cpu *cpu;
    uint32_t lr;
    bool operator==(const Call &o) const
    {
        return kind == o.kind && addr == o.addr && cpu == o.cpu && lr == o.lr;
    }
};

std::ostream &operator<<(std::ostream &os, const Call &c)
{
    return os << c.kind << " 0x" << std::hex << c.addr << " lr 0x" << c.lr << std::dec;
}

// What the host callbacks saw, and how they answer.
struct Host {
    std::vector<Call> calls;
    uint32_t trace_answer = 0;
    uint32_t trap_reason = 0;  // nonzero: every callback stops the guest code
};
Host host;

void record(const char *kind, Cpu *cpu, uint32_t addr)
{
    host.calls.push_back({kind, addr, cpu, cpu->r[14]});
    if (host.trap_reason)
        game_library().trap(cpu, addr, host.trap_reason);
}
void on_call_slot(Cpu *cpu, uint32_t stub) { record("slot", cpu, stub); }
void on_call_address(Cpu *cpu, uint32_t target) { record("address", cpu, target); }
uint32_t on_trace(Cpu *cpu, uint32_t addr)
{
    record("trace", cpu, addr);
    return host.trace_answer;
}

RcInit host_callbacks() { return RcInit{32, 0, on_call_slot, on_call_address, on_trace}; }

class GameLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = Host{};
        RcInit init = host_callbacks();
        ASSERT_EQ(1u, game_library().dll_init(&init));
        flags_ = game_library().cov_ptr();
        std::fill(flags_, flags_ + RC_FLAG_BYTES, 0);
    }

    // Runs the translated function whose entry is addr on cpu_.
    void run(uint32_t addr)
    {
        RcFn fn = game_library().lookup(addr);
        ASSERT_NE(nullptr, fn) << std::hex << addr;
        fn(&cpu_);
    }

    uint8_t *flags_ = nullptr;
    Cpu cpu_{};
};

TEST_F(GameLibraryTest, ReportsTheCpuSizeAndRefusesForeignCallbackRecords)
{
    EXPECT_EQ(360u, game_library().cpu_size());

    for (uint32_t size : {0u, 24u, 31u, 33u, 64u}) {
        RcInit init{size, 0, nullptr, nullptr, nullptr};
        EXPECT_EQ(0u, game_library().dll_init(&init)) << "size " << size;
    }
    EXPECT_EQ(0u, game_library().dll_init(nullptr));

    // A refused record leaves the callbacks that were kept before.
    run(0x2000);
    ASSERT_EQ(1u, host.calls.size());
    EXPECT_EQ("slot", host.calls[0].kind);
}

TEST_F(GameLibraryTest, EnteringAFunctionMarksItsFlagByte)
{
    EXPECT_EQ(game_library().cov_ptr(), flags_);
    flags_[0x2020 / 2] = 0x80;  // bits the host may keep there stay
    cpu_.r[0] = 7;
    run(0x2020);
    EXPECT_EQ(8u, cpu_.r[0]);
    EXPECT_EQ(0x81, flags_[0x2020 / 2]);
    EXPECT_EQ(0, flags_[0x2022 / 2]);

    run(0x3FFFFE);  // the last address with a flag byte
    EXPECT_EQ(0x01, flags_[RC_FLAG_BYTES - 1]);
    run(0x400000);  // none beyond: runs without a byte
    EXPECT_EQ(0x400000u, cpu_.r[0]);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(GameLibraryTest, HookBitCallsTheTraceCallbackAtEntry)
{
    struct Case {
        uint32_t answer;
        uint32_t trap_reason;
        uint32_t r0_after;  // from 7: 8 when the body ran
        uint32_t halt_after;
    };
    const Case cases[] = {
        {0, 0, 8, 0},  // the function runs
        {1, 0, 7, 0},  // returns at once without running its body
        {0, 5, 7, 5},  // the hook stopped the guest code
    };
    for (const Case &k : cases) {
        SetUp();
        host.trace_answer = k.answer;
        host.trap_reason = k.trap_reason;
        flags_[0x2020 / 2] = RC_FLAG_HOOK;
        cpu_ = Cpu{};
        cpu_.r[0] = 7;
        cpu_.r[14] = 0x1234;
        run(0x2021);  // found by its Thumb address as well
        EXPECT_EQ(k.r0_after, cpu_.r[0]) << "answer " << k.answer << " trap " << k.trap_reason;
        EXPECT_EQ(k.halt_after, cpu_.halt);
        EXPECT_EQ(std::vector<Call>({{"trace", 0x2020, &cpu_, 0x1234}}), host.calls);
        EXPECT_EQ(RC_FLAG_HOOK | RC_FLAG_RAN, flags_[0x2020 / 2]);
    }

    SetUp();
    cpu_ = Cpu{};
    flags_[RC_FLAG_BYTES - 1] = RC_FLAG_HOOK;
    run(0x3FFFFE);
    EXPECT_EQ(std::vector<Call>({{"trace", 0x3FFFFE, &cpu_, 0}}), host.calls);
}

TEST_F(GameLibraryTest, ImportCallsReachTheSlotCallback)
{
    run(0x2000);  // bl to the import stub at 0x3000
    EXPECT_EQ(std::vector<Call>({{"slot", 0x3000, &cpu_, 0x2004}}), host.calls);
    EXPECT_EQ(0x55u, cpu_.r[5]) << "execution goes on after the import";
    EXPECT_EQ(0u, cpu_.halt);

    SetUp();
    cpu_ = Cpu{};
    host.trap_reason = 2;
    run(0x2000);
    EXPECT_EQ(0u, cpu_.r[5]) << "a stop in the import ends the caller";
    EXPECT_EQ(2u, cpu_.halt);
    EXPECT_EQ(0x3000u, cpu_.halt_addr);
}

TEST_F(GameLibraryTest, ComputedCallsRunTranslatedCodeOrReachTheAddressCallback)
{
    struct Case {
        uint32_t target;
        bool translated;  // 0x2020 adds 1 to r0
    };
    const Case cases[] = {
        {0x2021, true},       // Thumb interworking address of a translated function
        {0x2020, true},       //
        {0x2022, false},      // inside it
        {0xFFF00008, false},  // an OS function's fake address
        {0x2031, false},      // listed but not translated
        {0, false},
    };
    for (const Case &k : cases) {
        for (uint32_t fn : {0x2010u, 0x2060u}) {  // blx r4; bx r3
            SetUp();
            cpu_ = Cpu{};
            cpu_.r[0] = 7;
            cpu_.r[3] = cpu_.r[4] = k.target;
            run(fn);
            std::string what = "target " + std::to_string(k.target) + " from " + std::to_string(fn);
            EXPECT_EQ(k.translated ? 8u : 7u, cpu_.r[0]) << what;
            if (k.translated) {
                EXPECT_TRUE(host.calls.empty()) << what;
            } else {
                EXPECT_EQ(std::vector<Call>({{"address", k.target, &cpu_, fn == 0x2010 ? 0x2014u : 0u}}),
                          host.calls)
                    << what;
            }
            if (fn == 0x2010) {
                EXPECT_EQ(0x55u, cpu_.r[5]) << what;
            }
        }
    }

    SetUp();
    cpu_ = Cpu{};
    host.trap_reason = 2;
    cpu_.r[4] = 0x2022;
    run(0x2010);
    EXPECT_EQ(0u, cpu_.r[5]);
    EXPECT_EQ(2u, cpu_.halt);
    EXPECT_EQ(0x2022u, cpu_.halt_addr);
}

TEST_F(GameLibraryTest, AMissingTranslationGoesToTheHostAsAComputedTarget)
{
    EXPECT_EQ(nullptr, game_library().lookup(0x2030)) << "stubs are not in the entry table";
    run(0x2040);  // bl to the stub of 0x2030
    EXPECT_EQ(std::vector<Call>({{"address", 0x2030, &cpu_, 0x2044}}), host.calls);
    EXPECT_EQ(0x55u, cpu_.r[5]);

    SetUp();
    cpu_ = Cpu{};
    host.trap_reason = 2;
    run(0x2040);
    EXPECT_EQ(0u, cpu_.r[5]);
    EXPECT_EQ(2u, cpu_.halt);
    EXPECT_EQ(0x2030u, cpu_.halt_addr);
}

TEST_F(GameLibraryTest, WithoutCallbacksCallsOutStopWithUntranslated)
{
    RcInit none{32, 0, nullptr, nullptr, nullptr};
    ASSERT_EQ(1u, game_library().dll_init(&none));
    struct Case {
        uint32_t fn;
        uint32_t stop;
    };
    const Case cases[] = {{0x2000, 0x3000}, {0x2010, 0x2022}, {0x2040, 0x2030}};
    for (const Case &k : cases) {
        cpu_ = Cpu{};
        cpu_.r[4] = 0x2022;
        run(k.fn);
        EXPECT_EQ(2u, cpu_.halt) << std::hex << k.fn;
        EXPECT_EQ(k.stop, cpu_.halt_addr) << std::hex << k.fn;
        EXPECT_EQ(0u, cpu_.r[5]) << std::hex << k.fn;
    }
    flags_[0x2020 / 2] = RC_FLAG_HOOK;  // no trace callback: the body runs
    cpu_ = Cpu{};
    run(0x2020);
    EXPECT_EQ(1u, cpu_.r[0]);
}

TEST_F(GameLibraryTest, TrapRecordsReasonAndAddress)
{
    game_library().trap(&cpu_, 0xFFF00008, 3);
    EXPECT_EQ(3u, cpu_.halt);
    EXPECT_EQ(0xFFF00008u, cpu_.halt_addr);
    game_library().trap(nullptr, 0, 2);  // no record: nothing to do, no crash
}

TEST_F(GameLibraryTest, LoopGuardEndsALoopOnceTheCodeIsStopped)
{
    cpu_.r[1] = 0;
    cpu_.r[2] = 5;
    run(0x2050);  // counts r1 up to r2
    EXPECT_EQ(5u, cpu_.r[1]);

    cpu_ = Cpu{};
    cpu_.r[2] = 5;
    cpu_.halt = 9;
    run(0x2050);
    EXPECT_EQ(1u, cpu_.r[1]) << "stops at the first backward branch";
}

TEST(GameLibraryLookup, FindsEveryEntryWithOrWithoutTheThumbBit)
{
    const uint32_t entries[] = {0x1000, 0x1058, 0x1100, 0x1200, 0x12A8, 0x1408, 0x2000, 0x2060, 0x3FFFFE, 0x400000};
    for (uint32_t a : entries) {
        RcFn fn = game_library().lookup(a);
        EXPECT_NE(nullptr, fn) << std::hex << a;
        EXPECT_EQ(fn, game_library().lookup(a | 1)) << std::hex << a;
    }
    for (uint32_t a : {0u, 1u, 0x1002u, 0x0FFCu, 0x2030u, 0x400002u, 0xFFFFFFFFu})
        EXPECT_EQ(nullptr, game_library().lookup(a)) << std::hex << a;
}

// A table of thousands of entries at addresses that are hard on a hash;
// looked up before rc_dll_init, as nothing forbids.
TEST(GameLibraryLookup, ManyEntriesAtAwkwardAddresses)
{
    rc_test::LoadedGame game = rc_test::load_game(RC_TEST_LOOKUP_LIB);
    std::ifstream list(RC_TEST_LOOKUP_ADDRESSES);
    std::set<uint32_t> addrs;
    std::string line;
    while (std::getline(list, line))
        addrs.insert(static_cast<uint32_t>(std::stoul(line, nullptr, 16)));
    ASSERT_GT(addrs.size(), 3000u);

    int wrong = 0;
    for (uint32_t a : addrs)
        for (uint32_t probe : {a, a | 1}) {
            RcFn fn = game.lookup(probe);
            Cpu cpu{};
            if (fn)
                fn(&cpu);
            if ((!fn || cpu.r[0] != a) && ++wrong <= 5)
                ADD_FAILURE() << "lookup of 0x" << std::hex << probe << " should find 0x" << a;
        }
    for (uint32_t a : addrs)
        for (uint32_t probe : {a - 2, a + 2, a + 4, a + 0x8000, a + 0x10002}) {
            bool listed = addrs.count(probe & ~1u) != 0;
            if ((game.lookup(probe) != nullptr) != listed && ++wrong <= 5)
                ADD_FAILURE() << "lookup of 0x" << std::hex << probe << (listed ? " missed" : " found something");
        }
}

}  // namespace

namespace {

// Built for Windows with the setup's flags, the objects ask the linker to
// export exactly the five functions qvx-run binds: with any export marked,
// nothing else (the translated functions above all) leaves the library.
TEST(GameLibraryWindows, ExportsOnlyTheFiveEntryPoints)
{
#ifndef RC_TEST_WINDOWS_DIRECTIVES
    GTEST_SKIP() << "no x86_64-w64-mingw32 headers: the Windows build is not checked";
#else
    const qvx::testing::CommandRun run = qvx::testing::run_command(RC_TEST_WINDOWS_DIRECTIVES, false);
    ASSERT_EQ(0, run.code) << RC_TEST_WINDOWS_DIRECTIVES;
    const std::string& text = run.out;
    std::multiset<std::string> exports;
    size_t at = 0;
    while ((at = text.find("-export:", at)) != std::string::npos) {
        at += 8;
        size_t end = text.find_first_of(" \t\r\n,", at);
        exports.insert(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    EXPECT_EQ(std::multiset<std::string>({"rc_cpu_size", "rc_dll_init", "rc_cov_ptr", "rc_lookup", "rc_trap"}),
              exports);
#endif
}

}  // namespace
