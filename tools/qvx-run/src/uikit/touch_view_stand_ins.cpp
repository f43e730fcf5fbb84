// Stand-in until the view model exists: no view takes a touch, so slots
// and the touch log change but no message is sent.
#include "uikit/touches.h"

namespace qvx {

uint32_t touch_began_responder(Machine&, float, float) { return 0; }
TouchPoint view_absolute_origin(const Machine&, uint32_t) { return {}; }
uint32_t touch_key_window(const Machine&) { return 0; }

}  // namespace qvx
