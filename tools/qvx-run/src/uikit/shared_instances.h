// Objects the host makes for the game: the one shared object of a class
// (+[NSFileManager defaultManager], +[UIScreen mainScreen], ...) and new
// objects carrying a host payload in the side table.
#pragma once

#include <string_view>

#include "objc/objc_runtime.h"

namespace qvx {

// The object kept for the class name in AppState::singletons, made on first
// use: a zero-filled instance of the class, never sent alloc or init, with no
// payload. Never 0.
ObjcId shared_instance(Machine& machine, std::string_view class_name);

// A new zero-filled instance of the named class with the payload in the side
// table. Never 0.
ObjcId new_host_object(Machine& machine, std::string_view class_name, HostObject payload);

}  // namespace qvx
