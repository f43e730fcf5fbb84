// The rows of the Foundation table, by the file that holds their bodies.
#pragma once

#include <span>

#include "objc/method_matchers.h"

namespace qvx {

// NSData and NSMutableData (ns_data.cpp).
std::span<const MethodRow> ns_data_rows();
// NSFileManager (ns_file_manager.cpp).
std::span<const MethodRow> ns_file_manager_rows();
// NSBundle (ns_bundle.cpp).
std::span<const MethodRow> ns_bundle_rows();
// NSString's paths, text files and comparisons (ns_string_paths.cpp).
std::span<const MethodRow> ns_string_path_rows();
// NSLocale, NSTimeZone and NSDateFormatter (ns_locale.cpp).
std::span<const MethodRow> ns_locale_rows();
// NSFileHandle (ns_file_handle.cpp).
std::span<const MethodRow> ns_file_handle_rows();

}  // namespace qvx
