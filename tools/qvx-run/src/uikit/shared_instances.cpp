/*
 * Makes guest objects on the host's behalf, either one kept per class name or a fresh one with a
 * payload.
 */
#include "uikit/shared_instances.h"

#include "host/machine.h"
#include "objc/host_objects.h"

namespace qvx {

ObjcId shared_instance(Machine& machine, std::string_view class_name) {
    auto& singletons = machine.app.singletons;
    if (auto it = singletons.find(std::string(class_name)); it != singletons.end()) return it->second;
    const ObjcId obj = allocate_object(machine, class_by_name(machine, class_name));
    // Later calls with this name find the entry and return the same object.
    singletons.emplace(std::string(class_name), obj);
    return obj;
}

ObjcId new_host_object(Machine& machine, std::string_view class_name, HostObject payload) {
    const ObjcId obj = allocate_object(machine, class_by_name(machine, class_name));
    store_host_object(machine, obj, std::move(payload));
    return obj;
}

}  // namespace qvx
