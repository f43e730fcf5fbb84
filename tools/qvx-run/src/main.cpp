#include <cstdio>

int main() {
    std::fputs("usage: qvx-run [build_folder] [options]\n", stderr);
    return 2;
}
