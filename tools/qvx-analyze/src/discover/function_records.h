// What the discovery passes leave, turned into one record per function (call
// graph, imports, landing pads), completed indirect calls, classified code
// pointers and the counts the report prints.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "discover/data_records.h"
#include "discover/function_map.h"
#include "discover/function_scan.h"
#include "macho/macho_image.h"

namespace qvx {

struct FunctionRecord {
    uint32_t addr = 0;
    uint32_t size = 0;
    bool thumb = false;
    std::optional<std::string> name;
    std::optional<std::string> demangled;
    std::string subsystem;
    std::vector<Source> sources;      // ascending code
    std::vector<uint32_t> calls;      // ascending, no duplicates
    std::vector<uint32_t> tail_calls; // ascending, no duplicates
    std::vector<std::string> imports; // ascending byte order, no duplicates
    uint32_t callers = 0;
    uint32_t indirect_calls = 0;
    uint32_t indirect_jumps = 0;
    uint32_t switches = 0;
    bool address_taken = false;
    std::vector<uint32_t> landing_pads;  // ascending, no duplicates
};

struct IndirectCallRecord {
    uint32_t function = 0;
    uint32_t at = 0;
    std::string kind;
    int32_t offset = 0;
    uint32_t addr = 0;
    bool jump = false;
    uint32_t candidates = 0;
    std::optional<std::string> import;
    std::optional<uint32_t> target;
};

struct CodePointerRecord {
    std::string from;
    uint32_t at = 0;
    uint32_t target = 0;
    bool thumb = false;
    std::string hit;
    uint32_t function = 0;  // start of the extent holding the target, 0 when none
};

struct SwitchKindCount {
    uint32_t tables = 0;
    uint32_t without_cmp = 0;
};

struct DiscoveryStats {
    uint32_t mid_function_tail_calls = 0;
    uint32_t outside_branch_targets = 0;
    uint32_t switch_case_outside = 0;
    uint32_t switch_case_on_other_start = 0;
    uint32_t sjlj_functions = 0;
    uint32_t sjlj_without_pads = 0;
    uint32_t sjlj_with_several_pads = 0;
    uint32_t virtual_without_candidates = 0;
    std::map<std::pair<std::string, bool>, uint32_t> indirect_kinds;  // (kind, jump)
    std::map<std::string, SwitchKindCount> switch_kinds;
    std::map<std::pair<std::string, std::string>, uint32_t> pointer_hits;  // (from, hit)
};

struct FunctionRecords {
    std::vector<FunctionRecord> functions;
    std::vector<IndirectCallRecord> indirect_calls;
    std::vector<CodePointerRecord> code_pointers;
    DiscoveryStats stats;
};

// scans holds one scan per extent, in extent order; vtables is the list of
// find_vtables, whose slots give the candidates of virtual calls.
FunctionRecords build_function_records(const MachoImage& image, const FunctionMap& map,
                                       const std::vector<Extent>& extents,
                                       const std::vector<FunctionScan>& scans,
                                       const std::vector<CodePointerEntry>& code_pointers,
                                       const std::vector<VtableRecord>& vtables);

// The SjLj landing pads of [start, end): the PC-relative values (bit 0
// cleared) strictly inside the function, ascending, once each.
std::vector<uint32_t> landing_pads_of(const FunctionScan& scan, uint32_t start, uint32_t end);

}  // namespace qvx
