// Stand-ins until AVAudioPlayer and touches have host methods: every
// question passes on.
#include "objc/method_matchers.h"

namespace qvx {

NativeMethod avaudioplayer_method(std::string_view, bool, std::string_view) { return nullptr; }

NativeMethod touch_method(std::string_view, bool, std::string_view) { return nullptr; }

}  // namespace qvx
