// Stand-ins until audio is built: no audio function is served.
#include "host/machine.h"
#include "uikit/audio_calls.h"

namespace qvx {

bool audio_os_function(Machine&, Cpu&, std::string_view) { return false; }

}  // namespace qvx
