/*
 * Supplies the compiler's relative path and the flags that compile and link C into a 64-bit
 * Windows DLL.
 */
#include "toolchain.h"

namespace qvx::platform {

std::string bundled_compiler() { return "clang/bin/clang.exe"; }

std::vector<std::string> compile_flags() {
    // With contraction off, a multiply and an add round separately, as written, and are not fused
    // into one rounding.
    return {"--target=x86_64-w64-mingw32", "-O2", "-w", "-ffp-contract=off", "-DRC_NATIVE", "-DRC_DLL"};
}

std::vector<std::string> link_flags() {
    return {"--target=x86_64-w64-mingw32", "-shared", "-static", "-fuse-ld=lld", "-s"};
}

}  // namespace qvx::platform
