// Stand-in until AVAudioPlayer has host methods: every question passes on.
#include "objc/method_matchers.h"

namespace qvx {

NativeMethod avaudioplayer_method(std::string_view, bool, std::string_view) { return nullptr; }

}  // namespace qvx
