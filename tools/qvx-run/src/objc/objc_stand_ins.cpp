// Stand-ins until the rest of the runtime is built: the data symbols are not
// filled, and UIApplicationMain returns at once.
#include "host/machine.h"
#include "objc/application_main.h"
#include "objc/objc_runtime.h"

namespace qvx {

void bind_data_symbols(Machine&) {}

void ui_application_main(Machine&, Cpu&) {}

}  // namespace qvx
