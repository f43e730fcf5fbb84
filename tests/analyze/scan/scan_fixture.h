// Helpers for the scan tests: fixture images, their symbols and data regions
// as the LLVM tools report them, and Unicorn to run single dispatches.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "macho/macho_image.h"

namespace qvx::scan_test {

std::string fixture_path(const std::string& name);

// Parses a fixture; fails the test (and returns an empty image) when it cannot.
MachoImage load_fixture(const std::string& path);

// Defined symbols by name, from llvm-nm.
std::map<std::string, uint32_t> nm_symbols(const std::string& path);

struct FunctionRange {
    std::string name;
    uint32_t start = 0;
    uint32_t end = 0;
};

// The functions of __TEXT,__text: every "_" symbol llvm-nm lists there, each
// running to the next one or to the end of the section.
std::vector<FunctionRange> text_functions(const std::string& path, const MachoImage& image);

// Byte addresses llvm-objdump shows as data inside code (jump tables and
// literal pools, from the assembler's data-in-code records).
std::set<uint32_t> objdump_data_bytes(const std::string& path);

// Guest address of the pointer dyld binds to `symbol` (llvm-objdump --bind).
uint32_t bound_pointer(const std::string& path, const std::string& symbol);

// Runs `count` instructions from `pc` (Thumb when `thumb`) with the given
// registers set and the Z flag set, and returns the PC afterwards.
uint32_t run_steps(const MachoImage& image, uint32_t pc, bool thumb, const std::map<int, uint32_t>& regs,
                   unsigned count);

}  // namespace qvx::scan_test
