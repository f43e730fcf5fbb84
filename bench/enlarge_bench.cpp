// Built-in enlargement benchmark: enlarge_edge_aware of interface-like art
// (flat panels, hard edges, soft gradients, transparent corners) as the
// upload hook runs it inside the game's texture upload, the stall a player
// sees. One line per size and worker count:
//   enlarge_edge_aware ui WxH threads N MS ms
// with the median of several runs. Usage: enlarge_bench [RUNS] (default 5).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "textures/enlarge.h"

namespace {

std::vector<uint8_t> ui_art(uint32_t w, uint32_t h) {
    std::vector<uint8_t> rgba(size_t{w} * h * 4);
    uint32_t seed = 1;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t{y} * w + x) * 4];
            const bool panel = (x / 32 + y / 24) % 3 != 0;
            const bool border = x % 32 < 2 || y % 24 < 2;
            seed = seed * 1664525u + 1013904223u;
            p[0] = panel ? static_cast<uint8_t>(40 + x * 200 / w) : 230;
            p[1] = border ? 250 : static_cast<uint8_t>(60 + y * 150 / h);
            p[2] = static_cast<uint8_t>(120 + (seed >> 28));
            const bool corner = (x < 16 || x >= w - 16) && (y < 16 || y >= h - 16);
            p[3] = corner ? 0 : (panel ? 255 : static_cast<uint8_t>(128 + (x % 64) * 2));
        }
    }
    return rgba;
}

double median_ms(uint32_t side, const std::vector<uint8_t>& art, unsigned threads, int runs) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<uint8_t> out =
            qvx::enlarge_edge_aware(qvx::TextureKind::ui, side, side, art, threads);
        const auto t1 = std::chrono::steady_clock::now();
        if (out.size() != art.size() * 16) std::abort();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const unsigned counts[] = {1, qvx::filter_thread_count()};
    for (uint32_t side : {256u, 512u}) {
        const std::vector<uint8_t> art = ui_art(side, side);
        for (unsigned threads : counts) {
            std::printf("enlarge_edge_aware ui %ux%u threads %u %.1f ms\n", side, side, threads,
                        median_ms(side, art, threads, runs));
            std::fflush(stdout);
        }
    }
    return 0;
}
