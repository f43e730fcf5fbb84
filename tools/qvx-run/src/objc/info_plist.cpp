/*
 * Builds guest objects from the bundle's Info.plist and looks values up in the result.
 * load_info_plist parses the file on the first call, converts the tree recursively through
 * plist_to_guest and keeps the root among the app's singletons, where later calls find it. Lookup
 * compares key texts and not object addresses, since each conversion makes new key strings.
 */
#include "objc/info_plist.h"

#include "host/machine.h"
#include "libc/guest_fs.h"
#include "objc/foundation_methods.h"
#include "objc/host_objects.h"
#include "uikit/shared_instances.h"

namespace qvx {

ObjcId load_info_plist(Machine& machine) {
    auto& singletons = machine.app.singletons;
    if (auto it = singletons.find("Info.plist"); it != singletons.end()) return it->second;
    ObjcId answer = 0;
    if (SharedBytes bytes = cached_bundle_file(machine.fs, "Info.plist"))
        if (Result<PlistValue> root = parse_property_list(*bytes)) answer = plist_to_guest(machine, *root);
    singletons.emplace("Info.plist", answer);
    return answer;
}

ObjcId plist_to_guest(Machine& machine, const PlistValue& value) {
    using Kind = PlistValue::Kind;
    switch (value.kind) {
        case Kind::String:
            return make_ns_string(machine, value.text);
        case Kind::Array: {
            std::vector<ObjcId> items;
            items.reserve(value.items.size());
            for (const PlistValue& item : value.items) items.push_back(plist_to_guest(machine, item));
            return make_ns_array(machine, std::move(items));
        }
        case Kind::Dictionary: {
            HostDictionary dict;
            // keys and items run in parallel, so there must be a key for each item. Repeated keys
            // stay as separate pairs, and a lookup answers the first.
            for (size_t i = 0; i < value.items.size(); ++i) {
                const ObjcId key = make_ns_string(machine, value.keys[i]);
                // A value with no guest form is still stored, as 0, so looking up a date gives the
                // same answer as an absent key.
                dict.pairs.emplace_back(key, plist_to_guest(machine, value.items[i]));
            }
            return new_host_object(machine, "NSDictionary", std::move(dict));
        }
        case Kind::Boolean:
            return new_host_object(machine, "NSNumber", HostNumber{value.boolean ? 1.0 : 0.0});
        case Kind::Integer:
            // Numbers are held as doubles, so integers beyond 2^53 may be rounded:
            // 9007199254740993 becomes 9007199254740992. One that does not fit 64 signed bits
            // becomes 0.
            return new_host_object(machine, "NSNumber",
                                   HostNumber{value.fits_int64 ? static_cast<double>(value.integer) : 0.0});
        case Kind::Real:
            return new_host_object(machine, "NSNumber", HostNumber{value.real});
        case Kind::Data:
            return make_data_object(machine, "NSData", value.data);
        case Kind::Date:
        case Kind::Uid:
        case Kind::Other:
            break;
    }
    return 0;
}

ObjcId info_dictionary_value(const Machine& machine, ObjcId dictionary, std::string_view key) {
    const HostDictionary* dict = dictionary ? host_object_as<HostDictionary>(machine, dictionary) : nullptr;
    if (dict == nullptr) return 0;
    for (const auto& [k, v] : dict->pairs)
        if (std::optional<std::string> text = nsstring_to_string(machine, k); text && *text == key) return v;
    return 0;
}

}  // namespace qvx
