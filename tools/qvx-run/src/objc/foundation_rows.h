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

}  // namespace qvx
