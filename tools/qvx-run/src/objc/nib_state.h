// What the runtime keeps while the main NIB is being instantiated; filled
// by the NIB loader.
#pragma once

namespace qvx {

struct NibState {};

}  // namespace qvx
