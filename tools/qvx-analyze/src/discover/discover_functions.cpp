/*
 * Runs function discovery on one image from start to finish and writes its results as JSON files
 * into a folder. Scans of Objective-C methods, vtables and data pointers supply the seeds, the
 * passes grow these into a function map, and the records built from that map feed most of the
 * files and the closing report. Among the results are functions.json and switches.json, which the
 * recompile inputs are later read from. The first step that fails ends the run, and files written
 * before it stay in the folder.
 */
#include "discover/discover_functions.h"

#include <ostream>
#include <system_error>

#include <fmt/format.h>

#include "discover/classes.h"
#include "discover/data_pointers.h"
#include "discover/discovery_passes.h"
#include "discover/discovery_report.h"
#include "discover/function_records.h"
#include "discover/json_maps.h"
#include "discover/objc_methods.h"
#include "discover/vtables.h"
#include "ipa/open_image.h"
#include "support/json_file.h"
#include "support/stop.h"

namespace qvx {

namespace {

// A folder that already exists is no error, so a run can write over earlier results.
Status create_out_dir(const std::filesystem::path& out_dir) {
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec) return make_error(ec.message());
    return ok_status();
}

}  // namespace

Status discover_functions(const std::filesystem::path& path, const std::filesystem::path& out_dir,
                          std::optional<uint32_t> base, std::ostream& out) {
    auto opened = open_image(path, base);
    if (!opened) return make_error(opened.error());
    const MachoImage& image = *opened;
    // Every scan reads __text with the stopping readers; refuse an image whose
    // code is not all in the file rather than stop halfway.
    if (image.text_size != 0 && !image_bytes_at(image, image.text_addr, image.text_size))
        return make_error(fmt::format("{}: __TEXT,__text is not wholly file-backed", path_bytes(path)));

    // This name is only for display, so invalid bytes are replaced; the path stored in image.json
    // gets a strict check below instead.
    const std::string display_name = utf8_with_replacements(path_bytes(path.filename()));
    if (auto made = create_out_dir(out_dir); !made) return made;

    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // If no absolute path can be formed, the path is recorded as it was given.
    std::string absolute_text = path_bytes(ec ? path : absolute);
    if (!is_valid_utf8(absolute_text)) stop_program("path contains invalid UTF-8 characters");
    if (auto w = write_json_file(out_dir, "image.json", image_json(absolute_text, base)); !w) return w;

    out << image_line(display_name, image) << '\n';

    const ObjcMethodList objc = find_objc_methods(image);
    const std::vector<VtableRecord> vtables = find_vtables(image);
    const std::vector<CodePointerEntry> data_pointers = find_data_code_pointers(image);
    // The seeds draw on all three scans above, which is why those come first.
    DiscoveryResult found =
        run_discovery_passes(image, seed_functions(image, objc, vtables, data_pointers), out);

    const FunctionRecords records = build_function_records(image, found.map, found.extents, found.scans,
                                                           found.code_pointers, vtables);

    // Does nothing if the folder is still there, and brings it back if it was removed while the
    // passes ran.
    if (auto made = create_out_dir(out_dir); !made) return made;
    if (auto w = write_json_file(out_dir, "functions.json", functions_json(records.functions)); !w) return w;
    if (auto w = write_json_file(out_dir, "imports.json", imports_json(image.imports)); !w) return w;
    if (auto w = write_json_file(out_dir, "objc_methods.json", objc_methods_json(objc.methods)); !w) return w;
    if (auto w = write_json_file(out_dir, "vtables.json", vtables_json(vtables)); !w) return w;
    if (auto w = write_json_file(out_dir, "switches.json", switches_json(found.scans)); !w) return w;
    if (auto w = write_json_file(out_dir, "code_pointers.json", code_pointers_json(records.code_pointers)); !w)
        return w;
    // Takes the same vtables as vtables.json, so an address in a class record matches one listed
    // there.
    const std::vector<ClassRecord> classes = find_classes(image, vtables);
    if (auto w = write_json_file(out_dir, "classes.json", classes_json(classes)); !w) return w;
    if (auto w = write_json_file(out_dir, "indirect_calls.json", indirect_calls_json(records.indirect_calls)); !w)
        return w;

    // Printed only after each write has succeeded, so a report means the whole set of files is in
    // place.
    print_discovery_report(out, {records, found.mode_mismatches, objc, vtables.size(), classes,
                                 image.imports.size(), path_bytes(out_dir)});
    out << std::flush;
    return ok_status();
}

}  // namespace qvx
