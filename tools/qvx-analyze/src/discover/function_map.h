// The map of known functions: start address to how it was found, its name
// and its instruction set. A function's extent is never stored; it runs from
// its start to the next known start (the last one to the end of __text).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// How a function was found; the codes order the sources in the maps.
enum class Source : uint8_t {
    symbol = 0,
    objc = 1,
    vtable = 2,
    prologue = 3,
    bl_target = 4,
    blx_target = 5,
    code_pointer = 6,
};

// "symbol", "objc", ... as functions.json writes them.
std::string_view source_text(Source source);
// "Symbol", "Objc", ... as the report prints them.
std::string_view source_display_name(Source source);

struct FunctionEntry {
    std::vector<Source> sources;  // each at most once, in the order first added
    std::optional<std::string> name;
    bool thumb = false;
};

// Ascending start address (bit 0 always clear).
using FunctionMap = std::map<uint32_t, FunctionEntry>;

struct Extent {
    uint32_t start = 0;
    uint32_t end = 0;  // exclusive
    bool thumb = false;
};

// A finding of a pass, inserted only when the pass ends.
struct NewSeed {
    uint32_t addr = 0;
    bool thumb = false;
    Source source = Source::symbol;
};

// Adds one finding. A symbol sets the mode (the last symbol wins); other
// sources never change the mode of a known function. The first name stays.
void add_seed(FunctionMap& map, uint32_t addr, bool thumb, Source source,
              std::optional<std::string_view> name = std::nullopt);

// One extent per entry, in address order; the last ends at text_end.
std::vector<Extent> function_extents(const FunctionMap& map, uint32_t text_end);

// Addresses [begin, end) of a section of code other than __text.
struct CodeRange {
    uint32_t begin = 0;
    uint32_t end = 0;
};

// Where an image's functions lie: __TEXT,__text, and the other sections of
// code beside it (such as the __StaticInit of C++ global initialisers),
// ascending, apart from __text and from each other.
struct ImageCode {
    uint32_t text_addr = 0;
    uint32_t text_size = 0;
    std::vector<CodeRange> more;
};

// addr lies in __text or in one of the other sections.
bool in_code(const ImageCode& code, uint32_t addr);

// The extents over code in several sections: an extent runs to the next
// start in the same section, else to the section's end, so no function runs
// on over what lies between the sections (import stubs, for one). With
// __text alone they are those of function_extents(map, text end). An entry
// outside every section ends at the next start, the last such one at once.
std::vector<Extent> function_extents(const FunctionMap& map, const ImageCode& code);

// The extent that contains addr (the last whose start <= addr, when addr is
// below its end), or none.
const Extent* find_extent(const std::vector<Extent>& extents, uint32_t addr);

}  // namespace qvx
