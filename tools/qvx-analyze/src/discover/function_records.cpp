/*
 * Joins the map, the extents and their scans into one record per function, with statistics on the
 * way. Lookup tables are built first, so that branch targets can be resolved to imports, vtable
 * slots or known functions. The main loop sees one function at a time; caller counts, label
 * spreading and pointer hits need the whole set and follow it. Extents and scans are paired by
 * index, and both must belong to the map passed in.
 */
#include "discover/function_records.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "discover/demangle.h"
#include "discover/discovery_passes.h"
#include "discover/labels.h"
#include "ipa/open_image.h"
#include "support/stop.h"

namespace qvx {

namespace {

// Stubs and import pointers are kept apart because a direct branch lands on a stub, while a call
// through a register is matched by the pointer slot it was loaded from.
struct LookupTables {
    std::unordered_map<uint32_t, std::string> stub_names;
    std::unordered_map<uint32_t, std::string> pointer_import_names;
    std::unordered_map<std::string, uint32_t> code_symbol_addrs;
    std::unordered_map<uint32_t, std::set<uint32_t>> slot_candidates;  // byte offset -> values
    std::unordered_set<uint32_t> taken_addresses;
};

LookupTables build_lookup_tables(const MachoImage& image,
                                 const std::vector<CodePointerEntry>& code_pointers,
                                 const std::vector<VtableRecord>& vtables) {
    LookupTables t;
    for (const ImportRecord& imp : image.imports) {
        // Import addresses are text here; a record whose address does not parse is left out of
        // both tables.
        auto addr = parse_load_address(imp.addr);
        if (!addr) continue;
        if (imp.kind == "stub")
            t.stub_names[*addr] = imp.name;
        else
            t.pointer_import_names[*addr] = imp.name;
    }
    for (const ImageSymbol& sym : image.code_symbols) t.code_symbol_addrs[sym.name] = sym.addr;
    // Collects, for each byte offset, the distinct functions found there in any vtable group. Slot
    // 3 of each group goes under offset 12. Clearing bit 0 and using a set counts a function
    // inherited by many classes once.
    for (const VtableRecord& vt : vtables)
        for (const VtableGroup& group : vt.groups)
            for (size_t i = 0; i < group.slots.size(); ++i)
                if (group.slots[i] != 0)
                    t.slot_candidates[4 * static_cast<uint32_t>(i)].insert(group.slots[i] & ~1u);
    for (const CodePointerEntry& p : code_pointers) t.taken_addresses.insert(p.target);
    return t;
}

// The growing call lists of one function; sets give the ascending order.
struct Edges {
    std::set<uint32_t> calls;
    std::set<uint32_t> tail_calls;
    std::set<std::string> imports;

    void add_call(uint32_t target, bool tail) { (tail ? tail_calls : calls).insert(target); }
};

// Settles what one register branch can reach and adds the edge or import to edges when it is
// known. A branch that stays unresolved keeps zero candidates and neither target nor import.
IndirectCallRecord complete_indirect(const IndirectBranch& b, uint32_t function,
                                     const FunctionMap& map, const LookupTables& t, Edges& edges) {
    IndirectCallRecord r{function, b.at, b.kind, b.offset, b.addr, b.jump, 0, std::nullopt, std::nullopt};
    if (b.kind == "virtual") {
        auto it = t.slot_candidates.find(static_cast<uint32_t>(b.offset));
        // The count says how many functions could be meant. No edge is added, not even for a
        // single candidate.
        r.candidates = it == t.slot_candidates.end() ? 0 : static_cast<uint32_t>(it->second.size());
    } else if (b.kind == "import") {
        auto it = t.pointer_import_names.find(b.addr);
        if (it == t.pointer_import_names.end()) {
            // The slot belongs to no known import, so the branch is filed as a plain global
            // pointer.
            r.kind = "global";
        } else if (auto own = t.code_symbol_addrs.find(it->second); own != t.code_symbol_addrs.end()) {
            // The image defines the name itself: the slot leads back into its own code.
            r.kind = "game_via_slot";
            r.target = own->second;
            edges.add_call(own->second, b.jump);
        } else {
            r.import = it->second;
            edges.imports.insert(it->second);
        }
    } else if (b.kind == "computed") {
        uint32_t target = b.addr & ~1u;
        // A computed address counts as a target when a known function starts there; otherwise the
        // record has none and the graph gains no edge.
        if (map.count(target)) {
            r.target = target;
            edges.add_call(target, b.jump);
        }
    }
    return r;
}

bool uses_sjlj(const FunctionScan& scan, const LookupTables& t) {
    for (const CallSite& call : scan.call_sites) {
        auto it = t.stub_names.find(call.target);
        // Matching a part of the name accepts it with any prefix or suffix, such as leading
        // underscores. Just direct branches to stubs are looked at.
        if (it != t.stub_names.end() && it->second.find("SjLj_Register") != std::string::npos)
            return true;
    }
    return false;
}

// The order of the tests decides the answer. A switch case normally lies inside a function too, so
// it must be tested before the mid-function check or it would never be reported.
std::string pointer_hit(const CodePointerEntry& p, const FunctionMap& map,
                        const std::unordered_set<uint32_t>& switch_cases,
                        const std::vector<Extent>& extents) {
    if (auto it = map.find(p.target); it != map.end())
        return it->second.thumb == p.thumb ? "start, same mode" : "start, other mode";
    if (switch_cases.count(p.target)) return "switch case";
    if (const Extent* e = find_extent(extents, p.target))
        return e->thumb == p.thumb ? "mid-function, same mode" : "mid-function, other mode";
    return "outside";
}

}  // namespace

std::vector<uint32_t> landing_pads_of(const FunctionScan& scan, uint32_t start, uint32_t end) {
    std::set<uint32_t> pads;
    for (const PicPair& pair : scan.pic_pairs) {
        uint32_t v = pair.value & ~1u;
        // Both bounds are strict: a function's own start is no pad, and end already belongs to
        // what follows. For [0x1000,0x1100) the value 0x1041 gives the pad 0x1040, while 0x1000
        // and 0x1100 give none.
        if (start < v && v < end) pads.insert(v);
    }
    return {pads.begin(), pads.end()};
}

FunctionRecords build_function_records(const MachoImage& image, const FunctionMap& map,
                                       const std::vector<Extent>& extents,
                                       const std::vector<FunctionScan>& scans,
                                       const std::vector<CodePointerEntry>& code_pointers,
                                       const std::vector<VtableRecord>& vtables) {
    // The loop indexes both lists with k, so a shorter scan list would be read past its end.
    if (scans.size() != extents.size()) stop_program("discovery: one scan per function expected");
    const LookupTables t = build_lookup_tables(image, code_pointers, vtables);
    const ImageCode code = image_code(image);
    FunctionRecords out;
    DiscoveryStats& stats = out.stats;
    out.functions.reserve(extents.size());

    for (size_t k = 0; k < extents.size(); ++k) {
        const Extent& ext = extents[k];
        const FunctionScan& scan = scans[k];
        auto entry_it = map.find(ext.start);
        if (entry_it == map.end())
            stop_program("discovery: a function extent without its map entry");
        const FunctionEntry& entry = entry_it->second;
        Edges edges;
        FunctionRecord rec;

        // Pads are taken just from functions that register an SjLj context; in others an address
        // formed inside the function says nothing about exception handling.
        if (uses_sjlj(scan, t)) {
            rec.landing_pads = landing_pads_of(scan, ext.start, ext.end);
            ++stats.sjlj_functions;
            if (rec.landing_pads.empty()) ++stats.sjlj_without_pads;
            if (rec.landing_pads.size() >= 2) ++stats.sjlj_with_several_pads;
        }

        for (const IndirectBranch& b : scan.indirect_branches) {
            IndirectCallRecord r = complete_indirect(b, ext.start, map, t, edges);
            // Counted after complete_indirect, because that may change the kind, for example from
            // import to global. The counts also have to precede the move of r.
            ++stats.indirect_kinds[{r.kind, r.jump}];
            if (r.kind == "virtual" && r.candidates == 0) ++stats.virtual_without_candidates;
            out.indirect_calls.push_back(std::move(r));
        }

        rec.name = entry.name;
        if (entry.name) rec.demangled = demangle_name(*entry.name);
        // The demangled name is preferred for choosing the subsystem, then the raw name; a
        // function without a name is classified from nothing.
        if (rec.demangled)
            rec.subsystem = classify_subsystem(std::string_view(*rec.demangled));
        else if (rec.name)
            rec.subsystem = classify_subsystem(std::string_view(*rec.name));
        else
            rec.subsystem = classify_subsystem(std::nullopt);

        // Stubs are tested first: image_code leaves stub sections out, so an import call would
        // otherwise count as a branch outside the code. A target that is a known start becomes an
        // edge; what remains is just counted.
        for (const CallSite& call : scan.call_sites) {
            if (auto stub = t.stub_names.find(call.target); stub != t.stub_names.end())
                edges.imports.insert(stub->second);
            else if (map.count(call.target))
                edges.add_call(call.target, call.tail);
            else if (!in_code(code, call.target))
                ++stats.outside_branch_targets;
            else if (call.tail)
                ++stats.mid_function_tail_calls;
        }

        for (const SwitchTable& table : scan.switch_tables) {
            SwitchKindCount& count = stats.switch_kinds[table.kind];
            ++count.tables;
            if (!table.cases_from_cmp) ++count.without_cmp;
            // Flags rather than counters, so that each table adds at most one to either statistic
            // however many of its cases stray.
            bool outside = false, on_other_start = false;
            for (uint32_t target : table.targets) {
                if (target < ext.start || target >= ext.end) outside = true;
                // A case on the function's own start, as in a loop back to the top, is not another
                // function's start.
                if (target != ext.start && map.count(target)) on_other_start = true;
            }
            stats.switch_case_outside += outside;
            stats.switch_case_on_other_start += on_other_start;
        }

        rec.sources = entry.sources;
        // The sources are sorted by their enumeration values, which hides the order in which the
        // passes found them.
        std::sort(rec.sources.begin(), rec.sources.end());
        rec.addr = ext.start;
        rec.size = ext.end - ext.start;
        rec.thumb = ext.thumb;
        rec.calls.assign(edges.calls.begin(), edges.calls.end());
        rec.tail_calls.assign(edges.tail_calls.begin(), edges.tail_calls.end());
        rec.imports.assign(edges.imports.begin(), edges.imports.end());
        // These counts come straight from the scan, so they include register branches whose target
        // was never resolved.
        rec.indirect_calls = scan.register_calls;
        rec.indirect_jumps = scan.register_jumps;
        rec.switches = static_cast<uint32_t>(scan.switch_tables.size());
        rec.address_taken = t.taken_addresses.count(ext.start) != 0;
        out.functions.push_back(std::move(rec));
    }

    // Callers can lie at any address, so counting waits until all records exist. The lists hold
    // distinct targets: a function calling another five times counts once, but one that both calls
    // and tail-calls it counts twice.
    std::unordered_map<uint32_t, uint32_t> callers;
    for (const FunctionRecord& rec : out.functions) {
        for (uint32_t a : rec.calls) ++callers[a];
        for (uint32_t a : rec.tail_calls) ++callers[a];
    }
    for (FunctionRecord& rec : out.functions)
        if (auto it = callers.find(rec.addr); it != callers.end()) rec.callers = it->second;

    // The labels are in address order and match out.functions by index, which the copy back relies
    // on. Spreading has to wait until every function has its own label.
    std::vector<AddressLabel> labels;
    labels.reserve(out.functions.size());
    for (const FunctionRecord& rec : out.functions) labels.push_back({rec.addr, rec.subsystem});
    spread_label(labels, "lib:openssl");
    for (size_t i = 0; i < labels.size(); ++i) out.functions[i].subsystem = labels[i].label;

    // The cases of all functions go into one set, since a pointer may hit a switch in a function
    // other than the one that holds it.
    std::unordered_set<uint32_t> switch_cases;
    for (const FunctionScan& scan : scans)
        for (const SwitchTable& table : scan.switch_tables)
            switch_cases.insert(table.targets.begin(), table.targets.end());

    for (const CodePointerEntry& p : code_pointers) {
        std::string hit = pointer_hit(p, map, switch_cases, extents);
        ++stats.pointer_hits[{p.from, hit}];
        // Any constant in a literal pool can look like a code address, so literals that miss a
        // start are left out of the list. They were counted just above, so the statistics still
        // show them.
        if (p.from == "literal" && !hit.starts_with("start")) continue;
        const Extent* e = find_extent(extents, p.target);
        // The last field is the start of the function around the target, or 0 when no extent
        // contains it.
        out.code_pointers.push_back({p.from, p.at, p.target, p.thumb, std::move(hit), e ? e->start : 0});
    }
    return out;
}

}  // namespace qvx
