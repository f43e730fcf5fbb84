/*
 * Keeps the list of observers and delivers posts to them. Adding a record stores its filters in
 * AppState::observers, and a post from the game or the host reads that list, builds one
 * notification object and sends it to the receivers one after another. The two getters read back
 * the payload stored with that object.
 */
#include "uikit/notifications.h"

#include <string>
#include <utility>
#include <vector>

#include "host/machine.h"
#include "objc/dispatch.h"
#include "objc/host_objects.h"

namespace qvx {

void post_notification(Machine& m, Cpu& cpu, std::string_view name, uint32_t object) {
    // Holds copies of the observer and selector, not references to records: a receiver may add or
    // remove observers while it runs, which would invalidate them.
    std::vector<std::pair<uint32_t, ObjcSel>> receivers;
    for (const ObserverRecord& record : m.app.observers)
        if ((!record.name || *record.name == name) && (record.object == 0 || record.object == object))
            receivers.emplace_back(record.observer, record.selector);
    if (receivers.empty()) return;

    const ObjcId name_object = make_ns_string(m, std::string(name));
    const ObjcId notification = allocate_object(m, class_by_name(m, "NSNotification"));
    store_host_object(m, notification, HostNotification{name_object, object});
    for (const auto& [observer, selector] : receivers)
        send_selector(m, cpu, observer, sel_register_name(m, selector_name(m, selector)), {notification});
}

uint32_t center_add_observer(Machine& m, Cpu& cpu, const MsgArgs& a) {
    ObserverRecord record;
    record.observer = msg_arg(m, cpu, a, 0);
    record.selector = msg_arg(m, cpu, a, 1);
    // A name that does not read as a string leaves the filter empty, and the record then matches
    // every name. An object of 0 likewise matches every sender.
    record.name = nsstring_to_string(m, msg_arg(m, cpu, a, 2));
    record.object = msg_arg(m, cpu, a, 3);
    m.app.observers.push_back(std::move(record));
    return 0;
}

uint32_t center_remove_observer(Machine& m, Cpu& cpu, const MsgArgs& a) {
    const uint32_t observer = msg_arg(m, cpu, a, 0);
    std::erase_if(m.app.observers, [&](const ObserverRecord& record) { return record.observer == observer; });
    return 0;
}

uint32_t center_post_notification(Machine& m, Cpu& cpu, const MsgArgs& a) {
    const std::string name = nsstring_to_string(m, msg_arg(m, cpu, a, 0)).value_or(std::string());
    post_notification(m, cpu, name, msg_arg(m, cpu, a, 1));
    return 0;
}

uint32_t notification_name(Machine& m, Cpu&, const MsgArgs& a) {
    // An object without a notification payload answers 0.
    const HostNotification* payload = host_object_as<HostNotification>(m, a.receiver);
    return payload ? payload->name : 0;
}

uint32_t notification_object(Machine& m, Cpu&, const MsgArgs& a) {
    const HostNotification* payload = host_object_as<HostNotification>(m, a.receiver);
    return payload ? payload->object : 0;
}

}  // namespace qvx
