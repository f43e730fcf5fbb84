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

// The extent that contains addr (the last whose start <= addr, when addr is
// below its end), or none.
const Extent* find_extent(const std::vector<Extent>& extents, uint32_t addr);

}  // namespace qvx
