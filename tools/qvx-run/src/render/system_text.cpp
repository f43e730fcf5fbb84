/*
 * Turns overlay strings into GL textures and remembers the result for each text, pixel size and
 * weight. A request looks in the calling thread's cache first; on a miss it runs the current
 * rasteriser, uploads the coverage and stores the outcome, including a failure. The rasteriser is
 * a replaceable function pointer shared by all threads.
 */
#include "render/system_text.h"

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gles/gl2_functions.h"
#include "support/utf8.h"

namespace qvx {

namespace {

struct CacheKey {
    std::string text;
    int32_t px = 0;
    bool bold = false;
    bool operator==(const CacheKey&) const = default;
};

struct CacheKeyHash {
    size_t operator()(const CacheKey& k) const {
        // Doubling px leaves the low bit for the weight, so the two never mix: 20 regular gives
        // 40, 20 bold gives 41.
        return std::hash<std::string>()(k.text) ^ (std::hash<int64_t>()(int64_t{k.px} * 2 + (k.bold ? 1 : 0)) << 1);
    }
};

using SysTextCache = std::unordered_map<CacheKey, std::optional<SystemTextTexture>, CacheKeyHash>;

// One cache per thread needs no lock, but a texture cached on one thread is not found from
// another.
SysTextCache& cache() {
    thread_local SysTextCache c;
    return c;
}

std::atomic<SystemTextRasteriser> g_rasteriser{rasterise_system_text};

uint32_t upload(const RasterisedText& image) {
    std::vector<uint8_t> rgba(image.coverage.size() * 4);
    for (size_t i = 0; i < image.coverage.size(); ++i) {
        // White texels let the draw colour pass through unchanged when the texture is modulated;
        // only alpha shapes the letters.
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = 255;
        rgba[4 * i + 3] = image.coverage[i];
    }
    const GL2Functions& gl = gl2();
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    gl.glBindTexture(GL_TEXTURE_2D, name);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height),
                    0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return name;
}

}  // namespace

std::optional<RasterisedText> rasterise_system_text(std::string_view text, int32_t px, bool bold) {
    return platform::rasterise_text(utf8_to_code_points(text), px, bold);
}

std::optional<float> system_text_cap_height(bool bold) {
    // Filled once, on the first call, for both weights; later calls only read it. Index 1 is bold.
    static const std::array<std::optional<float>, 2> heights = [] {
        std::array<std::optional<float>, 2> h;
        for (int i = 0; i < 2; ++i)
            if (const auto fraction = platform::text_cap_height(i == 1)) h[i] = static_cast<float>(*fraction);
        return h;
    }();
    return heights[bold ? 1 : 0];
}

// Entries already cached stay as they are, so a new rasteriser is asked only for keys this thread
// has not yet seen.
SystemTextRasteriser set_system_text_rasteriser(SystemTextRasteriser rasteriser) {
    return g_rasteriser.exchange(rasteriser);
}

std::optional<SystemTextTexture> system_text_texture(std::string_view text, int32_t px, bool bold) {
    CacheKey key{std::string(text), px, bold};
    SysTextCache& c = cache();
    // A stored failure also counts as a hit and returns an empty optional without rasterising
    // again.
    if (auto it = c.find(key); it != c.end()) return it->second;
    std::optional<SystemTextTexture> entry;
    if (const auto image = g_rasteriser.load()(text, px, bold))
        entry = SystemTextTexture{upload(*image), image->width, image->height, image->baseline};
    c.emplace(std::move(key), entry);
    return entry;
}

}  // namespace qvx
