// Stand-ins until gameplay input is built: nothing
// moves and nothing is pressed.
#include "input/input_steps.h"

namespace qvx {

void knife_expiry(InputState&, double) {}
void gameplay_actions(Machine&, Cpu&, InputState&, uint64_t, double, bool) {}
void gameplay_wheel(InputState&) {}

}  // namespace qvx
