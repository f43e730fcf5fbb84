// Stand-in until the watchdog is built: no watchdog thread starts.
#include "host/watchdog.h"

namespace qvx {

void start_watchdog(std::vector<std::string>, uint64_t) {}

}  // namespace qvx
