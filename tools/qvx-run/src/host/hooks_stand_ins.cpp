// Stand-ins until the hooks and traces are built: no hook does anything and
// the trace list stays empty.
#include "host/hooks.h"

namespace qvx {

uint32_t on_trace(Cpu*, uint32_t) { return 0; }

void parse_trace_fn_list(std::string_view, std::unordered_set<uint32_t>&) {}

}  // namespace qvx
