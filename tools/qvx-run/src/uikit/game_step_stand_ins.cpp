// Stand-ins until the run loop keeps game steps: a step changes nothing.
#include "uikit/game_step.h"

namespace qvx {

void game_step_begin(Machine&, double, double, double) {}

void game_step_end(Machine&, double, double) {}

}  // namespace qvx
