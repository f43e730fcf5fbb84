// Guest objects whose state the host keeps: the side table, strings and
// arrays, and the constant strings of the game's image.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/machine.h"
#include "objc/objc_runtime.h"

namespace qvx {

// A zero-filled instance of cls: max(instance size, 4) bytes of guest heap
// with cls in its first word.
ObjcId allocate_object(Machine& machine, ObjcClass cls);

// Gives obj its host state, replacing what it had.
void store_host_object(Machine& machine, ObjcId obj, HostObject state);

// The state of obj when it is of kind T; null otherwise. The pointer lasts
// until the side table next grows.
template <class T>
T* host_object_as(Machine& machine, ObjcId obj) {
    auto it = machine.objc.objects.find(obj);
    return it == machine.objc.objects.end() ? nullptr : std::get_if<T>(&it->second);
}
template <class T>
const T* host_object_as(const Machine& machine, ObjcId obj) {
    auto it = machine.objc.objects.find(obj);
    return it == machine.objc.objects.end() ? nullptr : std::get_if<T>(&it->second);
}

// A new NSString holding the text as it is.
ObjcId make_ns_string(Machine& machine, std::string text);
// A new NSArray of the items, in order.
ObjcId make_ns_array(Machine& machine, std::vector<ObjcId> items);

// The text of a string object: its side-table text, else the record of a
// constant string; none for nil and for every other object.
std::optional<std::string> nsstring_to_string(const Machine& machine, ObjcId obj);

}  // namespace qvx
