// Stand-ins until the rest of the runtime is built: the data symbols are not
// filled.
#include "host/machine.h"
#include "objc/objc_runtime.h"

namespace qvx {

void bind_data_symbols(Machine&) {}

}  // namespace qvx
