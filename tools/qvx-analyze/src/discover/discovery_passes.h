// Growing the map of functions: seeds from the image (symbols, Objective-C
// methods, vtable slots, ARM prologues), then passes that scan every known
// function and add the call targets and code pointers that start functions,
// until a pass adds nothing (at most eight passes).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "discover/data_records.h"
#include "discover/function_map.h"
#include "discover/function_scan.h"
#include "discover/objc_methods.h"
#include "macho/macho_image.h"

namespace qvx {

inline constexpr uint32_t kMaxDiscoveryPasses = 8;

// addr lies in [text_addr, text_addr + text_size).
bool in_text(const MachoImage& image, uint32_t addr);
uint32_t text_end(const MachoImage& image);

// Section attributes that mark a section as holding instructions.
inline constexpr uint32_t kPureInstructions = 0x80000000;
inline constexpr uint32_t kSomeInstructions = 0x00000400;
inline constexpr uint32_t kSymbolStubs = 0x8;  // section type

// The image's code: __text, and every other section of __TEXT that holds
// instructions, wholly in the file, such as the __StaticInit where
// compilers put C++ global initialisers. Import stubs (and the helper of
// lazy binding) hold no functions and stay out.
ImageCode image_code(const MachoImage& image);

struct SeededMap {
    FunctionMap map;
    // The static code pointers: "vtable" (one per slot that seeds), then "data".
    std::vector<CodePointerEntry> code_pointers;
};

// Section types whose words are functions that the loader calls.
inline constexpr uint32_t kModInitFuncPointers = 0x9;
inline constexpr uint32_t kModTermFuncPointers = 0xA;

// The seeds of the image, in order: code symbols inside the image's code,
// Objective-C methods and vtable slots inside __text, the functions the
// loader calls, the ARM prologue scan; then the data pointers are appended
// to the code-pointer list.
SeededMap seed_functions(const MachoImage& image, const ObjcMethodList& objc,
                         const std::vector<VtableRecord>& vtables,
                         const std::vector<CodePointerEntry>& data_pointers);

// Every word of the initialiser and terminator sections that points into
// the image's code is a function, in the mode of its bit 0, seeded as a
// code pointer: the loader calls each, so no function-start test is needed
// (a Thumb leaf or a tail-calling initialiser would pass none).
void seed_loader_called_functions(const MachoImage& image, FunctionMap& map);

// ARM push {..., lr} words of the image's code outside the known Thumb
// functions, each the first push of its prologue.
void scan_for_prologues(const MachoImage& image, FunctionMap& map);

// One scan per extent, in extent order.
std::vector<FunctionScan> scan_all_functions(const MachoImage& image,
                                             const std::vector<Extent>& extents);

struct DiscoveryResult {
    FunctionMap map;
    std::vector<Extent> extents;      // final
    std::vector<FunctionScan> scans;  // one per final extent
    // The static pointers, then the "literal" and "pic" pointers of the last pass.
    std::vector<CodePointerEntry> code_pointers;
    uint32_t mode_mismatches = 0;  // of the last pass
    uint32_t passes = 0;
};

// Runs the passes, printing "pass N: F functions, K new" after each.
DiscoveryResult run_discovery_passes(const MachoImage& image, SeededMap seeded, std::ostream& out);

}  // namespace qvx
