// NSNotificationCenter: one list of observers (AppState::observers), and
// notifications delivered synchronously in registration order to every
// observer whose name and object filters match.
#pragma once

#include <cstdint>
#include <string_view>

#include "objc/objc_runtime.h"
#include "rc_cpu.h"

namespace qvx {

struct Machine;

// Posts the notification name from object: the matching observers are
// collected first, so observers added or removed during delivery change
// nothing of this post; with no match no notification object is made.
// Every receiver gets the same NSNotification.
void post_notification(Machine& machine, Cpu& cpu, std::string_view name, uint32_t object);

// Host methods. The centre's receiver is not looked at: any object answers
// as the one centre.
uint32_t center_add_observer(Machine& machine, Cpu& cpu, const MsgArgs& args);
// removeObserver: and removeObserver:name:object: both remove every record
// of the observer.
uint32_t center_remove_observer(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t center_post_notification(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t notification_name(Machine& machine, Cpu& cpu, const MsgArgs& args);
uint32_t notification_object(Machine& machine, Cpu& cpu, const MsgArgs& args);

}  // namespace qvx
