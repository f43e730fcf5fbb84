// Stand-in until coverage is built: no coverage file is written.
#include "host/coverage.h"

namespace qvx {

void write_coverage() {}

}  // namespace qvx
