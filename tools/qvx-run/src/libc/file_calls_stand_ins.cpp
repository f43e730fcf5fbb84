// Stand-in until the file and stdio functions are built: no name is served.
#include "libc/file_calls.h"

namespace qvx {

bool fs_call(Machine&, Cpu&, std::string_view) { return false; }

}  // namespace qvx
