// Stand-ins until the rest of the runtime is built: the data symbols are not
// filled, the runtime functions are not served and the report is empty.
#include "host/machine.h"
#include "objc/objc_calls.h"
#include "objc/objc_runtime.h"

namespace qvx {

void bind_data_symbols(Machine&) {}

void print_objc_report(const Machine&) {}

bool objc_call(Machine&, Cpu&, std::string_view) { return false; }

}  // namespace qvx
