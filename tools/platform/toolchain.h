// How the game library is built on this system: the C compiler that ships
// in the release folder and the arguments that make objects and the shared
// library of them. The library keeps the name rc_game.dll everywhere.
//
// On Windows the compiler is clang with lld for x86_64-w64-mingw32:
// compile "--target=x86_64-w64-mingw32" "-O2" "-w" "-ffp-contract=off"
// "-DRC_NATIVE" "-DRC_DLL", link "--target=x86_64-w64-mingw32" "-shared"
// "-static" "-fuse-ld=lld" "-s". Here the host's clang builds a shared
// object for the host (position-independent, never -static).
#pragma once

#include <string>
#include <vector>

namespace qvx::platform {

// The release folder's own C compiler, relative to that folder
// ("clang/bin/clang"; clang.exe on Windows).
std::string bundled_compiler();

// Compiler arguments that come first in every compile of a C source of the
// game library (before -I, -c and -o).
std::vector<std::string> compile_flags();

// Linker-driver arguments that come first in the link of the game library
// (before -o and the objects).
std::vector<std::string> link_flags();

}  // namespace qvx::platform
