// Stand-in until the EAGL context reads the orientation from Info.plist:
// landscape right, what a bundle without the key gives.
#include "uikit/device_answers.h"

namespace qvx {

uint32_t interface_orientation(const std::filesystem::path&) { return 3; }

}  // namespace qvx
