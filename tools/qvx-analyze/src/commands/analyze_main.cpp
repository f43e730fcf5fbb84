#include "commands/analyze_main.h"

#include <cstdio>

namespace qvx {

int analyze_main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fputs("usage: qvx-analyze check <game.ipa>   (is it the game version the port supports?)\n"
               "       qvx-analyze functions <game.ipa | library.dylib> [out_dir] [--base=0x...]\n"
               "       qvx-analyze recompile <game.ipa> [out_dir] [leaf|all] [--lib=<library out_dir>]...   (run `functions` first)\n",
               stderr);
    return 2;
}

}  // namespace qvx
