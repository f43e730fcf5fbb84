// NSBundle: the one main bundle, the shared instance of its class; no body
// looks at its receiver. Its Info.plist answers here.
#include <array>

#include "host/machine.h"
#include "objc/foundation_methods.h"
#include "objc/foundation_rows.h"
#include "objc/host_objects.h"
#include "objc/info_plist.h"
#include "uikit/shared_instances.h"

namespace qvx {
namespace {

uint32_t main_bundle(Machine& machine, Cpu&, const MsgArgs&) { return shared_instance(machine, "NSBundle"); }

uint32_t info_dictionary(Machine& machine, Cpu&, const MsgArgs&) { return load_info_plist(machine); }

uint32_t object_for_info_key(Machine& machine, Cpu& cpu, const MsgArgs& args) {
    return info_dictionary_value(machine, load_info_plist(machine), foundation_text_arg(machine, cpu, args, 0));
}

uint32_t bundle_identifier(Machine& machine, Cpu&, const MsgArgs&) {
    return info_dictionary_value(machine, load_info_plist(machine), "CFBundleIdentifier");
}

constexpr std::array kRows = {
    MethodRow{"NSBundle", true, "mainBundle", main_bundle},
    MethodRow{"NSBundle", false, "infoDictionary", info_dictionary},
    MethodRow{"NSBundle", false, "objectForInfoDictionaryKey:", object_for_info_key},
    MethodRow{"NSBundle", false, "bundleIdentifier", bundle_identifier},
};

}  // namespace

std::span<const MethodRow> ns_bundle_rows() { return kRows; }

}  // namespace qvx
