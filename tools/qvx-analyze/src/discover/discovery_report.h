// The console lines of `functions`: the image line, and after the maps are
// written the report of counts and checks.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "discover/data_records.h"
#include "discover/function_records.h"
#include "discover/objc_methods.h"
#include "macho/macho_image.h"

namespace qvx {

// "<name>: slice 0 of N (B bytes), __text 0x...-0x..." without the line feed.
std::string image_line(std::string_view display_name, const MachoImage& image);

struct ReportInputs {
    const FunctionRecords& records;
    uint32_t mode_mismatches;  // of the last discovery pass
    const ObjcMethodList& objc;
    size_t vtables;
    const std::vector<ClassRecord>& classes;
    size_t imports;
    std::string out_dir;  // as given
};

void print_discovery_report(std::ostream& out, const ReportInputs& in);

}  // namespace qvx
