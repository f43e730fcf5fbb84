#include <cstdio>

int main() {
    std::puts("usage: qvx-prepare --ipa=<game.ipa> [--out=<folder>] [--jobs=N] [--cc=<compiler>]");
    return 2;
}
