#include "toolchain.h"

namespace qvx::platform {

std::string bundled_compiler() { return "clang/bin/clang"; }

// The host's own target: position-independent code for a shared object,
// never static (there is no static shared object here).
std::vector<std::string> compile_flags() {
    return {"-O2", "-w", "-ffp-contract=off", "-DRC_NATIVE", "-DRC_DLL", "-fPIC"};
}

std::vector<std::string> link_flags() { return {"-shared", "-fuse-ld=lld", "-s"}; }

}  // namespace qvx::platform
