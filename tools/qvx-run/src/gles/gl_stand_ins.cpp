// Stand-in until the OpenGL ES layer is built: no gl function is served.
#include "gles/gl_dispatch.h"

namespace qvx {

bool gl_dispatch(Machine&, Cpu&, std::string_view) { return false; }

}  // namespace qvx
