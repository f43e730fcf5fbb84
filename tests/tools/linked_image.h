// A linked armv7 image (from tests/tools/armv7-ld or any Mach-O executable or
// dylib) read just far enough to run it under a reference CPU: its segments
// with their bytes, its symbols, and the stubs and pointers that stand for
// imports. Deliberately separate from the program's own Mach-O reader, so a
// test that runs code through both can't share a reader fault.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/result.h"

namespace qvx::testing {

struct ImageSegment {
    std::string name;
    uint32_t addr = 0;
    uint32_t vmsize = 0;
    std::vector<uint8_t> bytes;  // the file-backed part; the rest is zero
    uint32_t prot = 0;           // VM_PROT_* bits: 1 read, 2 write, 4 execute
};

struct ImageImport {
    uint32_t addr = 0;  // of the stub or of the pointer
    std::string name;
    enum Kind { Stub, LazyPointer, Pointer } kind = Stub;
};

struct ImageSection {
    std::string segname, sectname;
    uint32_t addr = 0, size = 0, flags = 0;
};

struct LinkedImage {
    std::string path;
    std::vector<ImageSegment> segments;  // without __PAGEZERO
    std::map<std::string, uint32_t> symbols;  // defined names -> address, bit 0 set for Thumb code
    std::map<std::string, uint32_t> exports;  // the external ones among them
    std::vector<ImageSection> sections;
    std::vector<ImageImport> imports;
    std::vector<uint32_t> init_functions;  // the __mod_init_func pointers as the file holds them
    uint32_t entry = 0;  // LC_UNIXTHREAD pc, bit 0 set for a Thumb entry; 0 when absent

    // A defined symbol's address (with the Thumb bit); stops the test program
    // with a message when the image lacks it.
    uint32_t symbol(const std::string& name) const;
    // Every pointer (lazy or not) that the loader would fill for name.
    std::vector<uint32_t> pointers_for(const std::string& name) const;
};

// Thin file, or slice 0 of a fat file.
Result<LinkedImage> read_linked_image(const std::string& path);

}  // namespace qvx::testing
