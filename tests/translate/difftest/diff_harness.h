// The differential harness: guest code runs once translated (compiled with
// the runtime into a game library and called through rc_lookup on a Cpu
// over a 4 GiB guest memory) and once under Unicorn on the same bytes, and
// the two end states are compared.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "rc_cpu.h"
#include "support/result.h"

namespace qvx::difftest {

struct GuestState {
    uint32_t r[16] = {};
    uint32_t n = 0, z = 0, c = 0, v = 0;
    uint32_t ext[64] = {};
    uint32_t fpscr = 0;
};

// A region of guest memory both sides start with.
struct GuestRegion {
    uint32_t addr = 0;
    std::vector<uint8_t> bytes;
};

// The whole 32-bit guest address space, reserved but not committed.
class GuestMemory {
public:
    GuestMemory();
    ~GuestMemory();
    GuestMemory(const GuestMemory&) = delete;
    GuestMemory& operator=(const GuestMemory&) = delete;
    uint8_t* base() const { return base_; }
    bool ok() const { return base_ != nullptr; }

private:
    uint8_t* base_ = nullptr;
};

// Writes the C of the translated functions with its entry table and builds
// it with the runtime source into dir/name.so; gives the library's path.
// Each of missing (listed functions without a translation) gets a stub that
// hands its address to rc_miss, as the game library's table does.
Result<std::string> build_game_library(const std::vector<std::pair<uint32_t, std::string>>& functions,
                                       const std::string& dir, const std::string& name,
                                       const std::vector<uint32_t>& missing = {});

// A loaded game library; rc_dll_init has been called with callbacks.
struct GameLibrary {
    void* handle = nullptr;
    RcFn (*lookup)(uint32_t) = nullptr;
};
Result<GameLibrary> load_game_library(const std::string& path, const RcInit& callbacks);
void unload_game_library(GameLibrary& lib);

// Unicorn on the same bytes: maps every region, runs from start until pc
// reaches stop (or count instructions ran) and reads the state back.
class UnicornRun {
public:
    UnicornRun();
    ~UnicornRun();
    UnicornRun(const UnicornRun&) = delete;
    UnicornRun& operator=(const UnicornRun&) = delete;
    Status map(uint32_t addr, uint32_t size);
    Status write(uint32_t addr, const std::vector<uint8_t>& bytes);
    Status read(uint32_t addr, uint32_t size, std::vector<uint8_t>& out);
    // Answers calls of addresses in [lo, hi): the handler may change the state;
    // execution resumes at lr.
    void on_call_range(uint32_t lo, uint32_t hi, std::function<void(GuestState&)> handler);
    Result<GuestState> run(const GuestState& start, uint32_t pc, uint32_t stop, uint64_t count);

private:
    struct Impl;
    Impl* impl_;
};

// Runs one translated function on a fresh Cpu over mem.
GuestState run_translated(RcFn fn, const GuestState& start, uint8_t* mem, uint32_t* halt);

// Differences of r0-r14, the flags and (when compare_vfp) the VFP registers,
// one "name: translated X, unicorn Y" line each; empty when they agree.
std::string compare_states(const GuestState& translated, const GuestState& reference,
                           bool compare_vfp);

}  // namespace qvx::difftest
