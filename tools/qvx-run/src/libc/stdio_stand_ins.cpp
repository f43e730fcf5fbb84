// Stand-in until stdio and the printf family are built: no name is served.
#include "libc/file_calls.h"

namespace qvx {

bool stdio_call(Machine&, Cpu&, std::string_view) { return false; }

}  // namespace qvx
