// NSBundle: the one main bundle, the shared instance of its class; no body
// looks at its receiver. Its paths, its resources and its Info.plist.
#include <array>
#include <optional>

#include "host/machine.h"
#include "libc/guest_fs.h"
#include "objc/foundation_methods.h"
#include "objc/foundation_rows.h"
#include "objc/host_objects.h"
#include "objc/info_plist.h"
#include "objc/ns_bundle.h"
#include "objc/string_paths.h"
#include "uikit/shared_instances.h"

namespace qvx {
namespace {

// Nil and objects that are no strings give none.
std::optional<std::string> optional_text_arg(Machine& machine, Cpu& cpu, const MsgArgs& args, uint32_t i) {
    // i counts the arguments written in the selector, from 0: for pathForResource:ofType: 0 is the
    // name and 1 the type.
    return nsstring_to_string(machine, foundation_arg(machine, cpu, args, i));
}

uint32_t main_bundle(Machine& machine, Cpu&, const MsgArgs&) { return shared_instance(machine, "NSBundle"); }

// Answers resourcePath too, since path_for_resource starts its lookups in this same folder. Each
// call makes a new string.
uint32_t bundle_path(Machine& machine, Cpu&, const MsgArgs&) { return make_ns_string(machine, machine.fs.bundle_path); }

// The executable's name is fixed, whatever Info.plist calls it.
uint32_t executable_path(Machine& machine, Cpu&, const MsgArgs&) {
    return make_ns_string(machine, machine.fs.bundle_path + "/Tarn");
}

// Passing nullopt for the folder makes this the three-argument form with its directory left out,
// so both selectors keep one set of rules for misses and empty types.
uint32_t path_for_resource_of_type(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    return path_for_resource(machine, optional_text_arg(machine, cpu, args, 0), optional_text_arg(machine, cpu, args, 1),
                             std::nullopt);
}

uint32_t path_for_resource_in_directory(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    return path_for_resource(machine, optional_text_arg(machine, cpu, args, 0), optional_text_arg(machine, cpu, args, 1),
                             optional_text_arg(machine, cpu, args, 2));
}

uint32_t info_dictionary(Machine& machine, Cpu&, const MsgArgs&) { return load_info_plist(machine); }

// Loads the dictionary itself, so the game need not have asked for infoDictionary first.
uint32_t object_for_info_key(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    return info_dictionary_value(machine, load_info_plist(machine), foundation_text_arg(machine, cpu, args, 0));
}

uint32_t bundle_identifier(Machine& machine, Cpu&, const MsgArgs&) {
    return info_dictionary_value(machine, load_info_plist(machine), "CFBundleIdentifier");
}

// The flag after the class name is true for a class method and false for an instance method;
// mainBundle is the one class method here.
constexpr std::array kRows = {
    MethodRow{"NSBundle", true, "mainBundle", main_bundle},
    MethodRow{"NSBundle", false, "bundlePath", bundle_path},
    MethodRow{"NSBundle", false, "resourcePath", bundle_path},
    MethodRow{"NSBundle", false, "executablePath", executable_path},
    MethodRow{"NSBundle", false, "pathForResource:ofType:", path_for_resource_of_type},
    MethodRow{"NSBundle", false, "pathForResource:ofType:inDirectory:", path_for_resource_in_directory},
    MethodRow{"NSBundle", false, "infoDictionary", info_dictionary},
    MethodRow{"NSBundle", false, "objectForInfoDictionaryKey:", object_for_info_key},
    MethodRow{"NSBundle", false, "bundleIdentifier", bundle_identifier},
};

}  // namespace

// With name "level", type "dat" and folder "maps" the path tried is the bundle path followed by
// /maps/level.dat.
ObjcId path_for_resource(Machine& machine, const std::optional<std::string>& name,
                         const std::optional<std::string>& type, const std::optional<std::string>& folder) {
    // This must stay ahead of the lines that dereference name; with no name there is also no path
    // to report as missing.
    if (!name) return 0;
    // An empty type has to count as absent: "icon" with type "" would otherwise become "icon." and
    // miss the file "icon".
    const std::string file = type && !type->empty() ? *name + "." + *type : *name;
    const std::string folder_path =
        folder && !folder->empty() ? join_path_component(machine.fs.bundle_path, *folder) : machine.fs.bundle_path;
    const std::string path = join_path_component(folder_path, file);
    if (stat_guest_path(machine.fs, path).ok()) return make_ns_string(machine, path);
    // Every miss counts, repeats included: the report shows how often the
    // game looked.
    note_foundation_miss(machine.fs, path, 2);
    return 0;
}

// The span points at a constexpr array with static lifetime, so callers may keep it.
std::span<const MethodRow> ns_bundle_rows() { return kRows; }

}  // namespace qvx
