// Stand-in until AVAudioPlayer has host methods: every question passes on.
#include "objc/method_matchers.h"

namespace qvx {


}  // namespace qvx
