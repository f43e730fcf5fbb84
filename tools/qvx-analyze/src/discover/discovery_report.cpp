/*
 * Turns finished records and counters into console lines. One walk over the functions gathers the
 * totals, and a second over the classes counts their kinds; the rest is printed from the
 * statistics handed in. The grouped counts sit in ordered maps, so the same input prints the same
 * lines in the same order. The closing line says the maps are written, so the report belongs after
 * the writing.
 */
#include "discover/discovery_report.h"

#include <algorithm>
#include <map>
#include <ostream>

#include <fmt/format.h>

namespace qvx {

// The second address is the exclusive end of __text, one past its last byte.
std::string image_line(std::string_view display_name, const MachoImage& image) {
    return fmt::format("{}: slice 0 of {} ({} bytes), __text {:#x}..{:#x}", display_name,
                       image.slice_count, image.bytes.size(), image.text_addr,
                       static_cast<uint32_t>(image.text_addr + image.text_size));
}

namespace {

// An empty list gives "[]", and symbol with objc gives "[Symbol, Objc]". The text also serves as
// the grouping key for unnamed functions.
std::string sources_list(const std::vector<Source>& sources) {
    std::string text = "[";
    for (size_t i = 0; i < sources.size(); ++i) {
        if (i) text += ", ";
        text += source_display_name(sources[i]);
    }
    return text + "]";
}

}  // namespace

void print_discovery_report(std::ostream& out, const ReportInputs& in) {
    const std::vector<FunctionRecord>& functions = in.records.functions;
    const DiscoveryStats& stats = in.records.stats;
    auto line = [&out](const std::string& text) { out << text << '\n'; };

    size_t named = 0, thumb = 0;
    std::map<std::string, uint32_t> unnamed_groups;
    struct Subsystem {
        uint32_t functions = 0;
        uint64_t bytes = 0;
    };
    std::map<std::string, Subsystem> subsystems;
    uint64_t game_edges = 0, import_edges = 0, indirect_calls = 0, indirect_jumps = 0;
    size_t unreached = 0, landing_pads = 0;
    for (const FunctionRecord& f : functions) {
        // The flags add as 0 or 1.
        named += f.name.has_value();
        thumb += f.thumb;
        if (!f.name) {
            // Sorting a copy makes the key independent of the order of discovery: prologue then
            // bl_target and the reverse both count under "[Prologue, BlTarget]".
            std::vector<Source> sorted = f.sources;
            std::sort(sorted.begin(), sorted.end());
            ++unnamed_groups[sources_list(sorted)];
        }
        Subsystem& s = subsystems[f.subsystem];
        ++s.functions;
        s.bytes += f.size;
        // These lists hold distinct targets, so three calls from one function to the same target
        // are one edge. A target both called and tail-called gives two.
        game_edges += f.calls.size() + f.tail_calls.size();
        import_edges += f.imports.size();
        indirect_calls += f.indirect_calls;
        indirect_jumps += f.indirect_jumps;
        // Both conditions must hold. A function that calls itself counts as its own caller and is
        // therefore not listed here.
        unreached += f.callers == 0 && !f.address_taken;
        landing_pads += f.landing_pads.size();
    }

    line(fmt::format("functions: {} ({} named, {} Thumb)", functions.size(), named, thumb));
    line("unnamed functions by how they were found:");
    for (const auto& [group, count] : unnamed_groups) line(fmt::format("  {:>6} {}", count, group));

    line("by subsystem (functions, code bytes):");
    std::vector<std::pair<std::string, Subsystem>> rows(subsystems.begin(), subsystems.end());
    // The rows arrive in label order from the map, and the stable sort keeps that order among
    // subsystems of equal size.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second.bytes > b.second.bytes; });
    for (const auto& [label, s] : rows)
        line(fmt::format("  {:<12} {:>6} {:>9}", label, s.functions, s.bytes));

    line(fmt::format("call graph: {} game edges, {} import edges, {} indirect calls, {} indirect jumps",
                     game_edges, import_edges, indirect_calls, indirect_jumps));
    line(fmt::format("  {} functions with no known caller and no stored pointer", unreached));
    line(fmt::format("objc: {} classes, {} methods; vtables: {}", in.objc.classes,
                     in.objc.methods.size(), in.vtables));

    size_t root = 0, single = 0, multiple = 0, with_vtable = 0;
    for (const ClassRecord& c : in.classes) {
        // A class of some other kind would add to the total but to none of the three counts.
        root += c.kind == "root";
        single += c.kind == "single";
        multiple += c.kind == "multiple";
        with_vtable += c.vtable.has_value();
    }
    line(fmt::format("c++ classes (typeinfo): {} ({} root, {} single base, {} multiple), {} with a vtable",
                     in.classes.size(), root, single, multiple, with_vtable));

    line("calls/jumps through a register:");
    // The key pairs the kind with the jump flag, so calls and jumps of one kind get separate
    // lines.
    for (const auto& [key, count] : stats.indirect_kinds)
        line(fmt::format("  {:>6} {:<8} {}", count, key.first, key.second ? "jump (bx)" : "call (blx)"));
    line(fmt::format("  {} virtual calls with a slot no vtable has", stats.virtual_without_candidates));
    // The pad total is summed from the records, while the other three numbers were counted as the
    // records were built.
    line(fmt::format("sjlj: {} functions, {} landing pads ({} with none found, {} with several)",
                     stats.sjlj_functions, landing_pads, stats.sjlj_without_pads,
                     stats.sjlj_with_several_pads));
    for (const auto& [kind, count] : stats.switch_kinds)
        line(fmt::format("switches {:<13} {:>4} ({} without a cmp bound)", kind, count.tables,
                         count.without_cmp));

    line("checks:");
    // These two lines count tables, not cases: a switch with five cases outside its function adds
    // one.
    line(fmt::format("  {} switches with a case outside their function", stats.switch_case_outside));
    line(fmt::format("  {} switches with a case on another function's start",
                     stats.switch_case_on_other_start));
    line(fmt::format("  {} calls whose ARM/Thumb mode disagrees with the start", in.mode_mismatches));
    line(fmt::format("  {} tail calls into the middle of a function", stats.mid_function_tail_calls));
    line(fmt::format("  {} branch targets outside __text and stubs", stats.outside_branch_targets));

    line("code pointers by what they hit:");
    // The key is where the pointer was found and what it hit. Literal pointers that miss a start
    // are counted here although the exported list omits them.
    for (const auto& [key, count] : stats.pointer_hits)
        line(fmt::format("  {:>6} {:<8} {}", count, key.first, key.second));
    line(fmt::format("imports: {} OS symbols", in.imports));
    line(fmt::format("wrote {}", in.out_dir));
}

}  // namespace qvx
