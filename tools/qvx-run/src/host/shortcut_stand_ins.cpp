// Stand-in until the shortcut writer is built: no shortcut is made.
#include "host/shortcut.h"

namespace qvx {

void start_shortcut_thread(const std::filesystem::path&, const std::filesystem::path&,
                           const std::filesystem::path&) {}

}  // namespace qvx
