// Stand-in until the files report is built.
#include "libc/guest_fs.h"

namespace qvx {

void files_report(const Machine&) {}

}  // namespace qvx
