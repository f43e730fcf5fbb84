// The main bundle's resource lookup, shared by its two pathForResource: forms.
#pragma once

#include <optional>
#include <string>

#include "objc/objc_runtime.h"

namespace qvx {

// A new NSString of the bundle path, the folder and name.type when that path
// exists (a file or a folder); else nil, and the path is noted as missing
// (ENOENT) while the missing list has room. No name gives nil and no note; an
// empty or absent type or folder is left out.
ObjcId path_for_resource(Machine& machine, const std::optional<std::string>& name,
                         const std::optional<std::string>& type, const std::optional<std::string>& folder);

}  // namespace qvx
