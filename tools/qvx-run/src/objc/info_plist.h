// The bundle's Info.plist as one guest NSDictionary, made once and kept for
// the run, and the conversion of property-list values into guest objects.
#pragma once

#include <string_view>

#include "ipa/property_list.h"
#include "objc/objc_runtime.h"

namespace qvx {

// The guest dictionary (or array, when the list's root is one) of the
// bundle's Info.plist; 0 when the bundle has none or it is no property list.
// The answer is kept under "Info.plist" in AppState::singletons, 0 included,
// so the file is read at most once.
ObjcId load_info_plist(Machine& machine);

// A new guest object for the value (NSString, NSArray, NSDictionary,
// NSNumber, NSData); 0 for dates, uids and other kinds with no guest form.
ObjcId plist_to_guest(Machine& machine, const PlistValue& value);

// The value of the first pair of a Dictionary object whose key reads as the
// text; 0 for any other object and when no key matches.
ObjcId info_dictionary_value(const Machine& machine, ObjcId dictionary, std::string_view key);

}  // namespace qvx
