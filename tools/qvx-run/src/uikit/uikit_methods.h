// The UIKit matcher: host methods of the UIKit, Core Animation, EAGL and
// MediaPlayer classes and of the Foundation classes the UIKit side keeps
// (timers, notifications, the run loop, numbers, dates, dictionaries, URLs).
#pragma once

#include <span>

#include "objc/method_matchers.h"

namespace qvx {

// Every row of native_method's table, in order. A row whose body is null
// names a method whose body is not built yet: it answers nothing, so the
// question goes on down the chain as if the row were not there.
std::span<const MethodRow> uikit_method_rows();

}  // namespace qvx
