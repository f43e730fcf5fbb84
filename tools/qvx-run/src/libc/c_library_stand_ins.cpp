// Stand-in until the C library handler is built: no name is served.
#include "libc/c_library.h"

namespace qvx {

bool os_call(Machine&, Cpu&, std::string_view) { return false; }

}  // namespace qvx
