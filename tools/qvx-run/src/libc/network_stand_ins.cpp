// Stand-in until the offline network answers are built: no name is served.
#include "libc/network.h"

namespace qvx {

bool net_os_function(Machine&, Cpu&, std::string_view) { return false; }

}  // namespace qvx
