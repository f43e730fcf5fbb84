// Stand-ins until scripted input is built: --tap=, --hold= and --key= give
// nothing, and the input report is empty.
#include "input/scripted_input.h"

namespace qvx {

std::vector<ScriptedTouch> parse_hold_tap_options(const std::vector<std::string>&) { return {}; }

void parse_key_option(const std::vector<std::string>&) {}

void print_input_summary() {}

}  // namespace qvx
