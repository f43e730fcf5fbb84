// The texture work inside the game's GL calls: keys, dumps, replacements,
// the built-in enlargement and the two published texture names.
#include "textures/texture_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "gles/gl2_functions.h"
#include "host/machine.h"
#include "ipa/read_file.h"
#include "platform.h"
#include "support/utf8.h"
#include "textures/background/background_upscale.h"
#include "textures/enlarge.h"
#include "textures/published_textures.h"
#include "textures/textures.h"

namespace qvx {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kTexture2D = 0x0DE1;
// The older GL switch that makes the driver rebuild the smaller levels whenever level 0 is
// uploaded.
constexpr uint32_t kGenerateMipmap = 0x8191;
constexpr uint32_t kMinFilter = 0x2801;
constexpr uint32_t kMagFilter = 0x2800;
constexpr uint32_t kLinear = 0x2601;
constexpr uint32_t kLinearMipmapLinear = 0x2703;
// The 4 GiB a 32-bit guest address can reach, used both as the largest upload size and as the
// extent of the guest memory block.
constexpr uint64_t kGuestSpace = 1ull << 32;

// Atomic, so the keys can be read and swapped without the texture lock. Their defaults come from
// PublishedKeys, which keeps the values in one place.
std::atomic<uint64_t> font_key{PublishedKeys{}.font};
std::atomic<uint64_t> icon_key{PublishedKeys{}.icon};

// The environment is looked at on the first call and the answer kept. Being set is enough,
// whatever the value.
bool texlog_on() {
    static const bool on = std::getenv("QVX_TEXLOG") != nullptr;
    return on;
}

// The line and its newline go out in one write, and the flush makes it visible even if the game
// stops soon after.
void print_line(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// GL answers for the active texture unit, so this needs the game's GL context current on the
// calling thread.
uint32_t bound_texture() {
    GLint name = 0;
    gl2().glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return static_cast<uint32_t>(name);
}

// Empties the cell only while it still holds `name`; another texture published there stays. The
// exchange overwrites its first argument on failure, hence the local copy.
void clear_if(std::atomic<uint32_t>& cell, uint32_t name) {
    uint32_t expected = name;
    cell.compare_exchange_strong(expected, 0);
}

// Bytes the key covers; 0 (no key) for combinations without one and past
// what 32-bit guest memory can hold (the product is kept in 64 bits).
uint64_t byte_count(uint32_t format, uint32_t type, uint32_t width, uint32_t height, uint32_t data_size) {
    // Compressed uploads pass type 0 and bring their own size.
    if (type == 0) return data_size;
    uint64_t per_pixel = 0;
    // These packed types take two bytes a pixel whatever the format; for 0x1401 the format
    // decides. A 64 x 64 upload of format 0x1908 and type 0x1401 gives 4 * 4096 = 16384.
    if (type == 0x8033 || type == 0x8034 || type == 0x8363) {
        per_pixel = 2;
    } else if (type == 0x1401) {
        switch (format) {
            case 0x1906: case 0x1909: per_pixel = 1; break;
            case 0x190A: per_pixel = 2; break;
            case 0x1907: per_pixel = 3; break;
            case 0x1908: case 0x80E1: per_pixel = 4; break;
            default: break;
        }
    }
    const uint64_t pixels = uint64_t(width) * uint64_t(height);  // below 2^64 for any two u32
    // Testing the pixels before multiplying keeps the product small: at most 4 * 2^32, far from
    // overflowing 64 bits.
    if (per_pixel == 0 || pixels > kGuestSpace) return 0;
    const uint64_t count = per_pixel * pixels;
    return count > kGuestSpace ? 0 : count;
}

// The key over `count` bytes from `data`. Inside the game's 4 GiB block the
// bytes run on at guest address 0 past its end, as the guest's own addresses
// do, instead of past the block on the host.
uint64_t upload_key(uint32_t format, uint32_t width, uint32_t height, const uint8_t* data, uint64_t count) {
    const Machine* machine = machine_pointer();
    if (machine && machine->mem && data >= machine->mem && uint64_t(data - machine->mem) < kGuestSpace) {
        const uint64_t address = uint64_t(data - machine->mem);
        // With address 0xFFFFFFF0 and count 32, `first` is 16 and the other 16 bytes are read from
        // the start of the block. An upload that fits leaves the second span empty.
        const uint64_t first = std::min(count, kGuestSpace - address);
        return texture_key(format, width, height, {data, size_t(first)},
                           {machine->mem, size_t(count - first)});
    }
    return texture_key(format, width, height, {data, size_t(count)});
}

// The bound texture as RGBA8, when GL holds an image of the upload's size:
// after an upload GL refused it still holds the older image.
std::optional<std::vector<uint8_t>> read_back(uint32_t width, uint32_t height) {
    const GL2Functions& gl = gl2();
    GLint held_width = 0, held_height = 0;
    gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &held_width);
    gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &held_height);
    if (held_width <= 0 || held_height <= 0 || uint32_t(held_width) != width || uint32_t(held_height) != height)
        return std::nullopt;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    // Rows must be packed tightly to fit the vector. At width 3 a row is 12 bytes, which an
    // alignment of 8 would pad to 16, writing past the end.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void write_dump(const fs::path& file, std::span<const uint8_t> png) {
    std::FILE* out = platform::open_file(file, "wb");
    if (!out) return;  // dump failures are not the game's concern
    std::fwrite(png.data(), 1, png.size(), out);
    std::fclose(out);
}

// Works on the bound texture, which must be `name`. Mipmap generation is switched on before the
// upload because the upload is what triggers it; the mipmap filter set afterwards needs those
// levels to exist. Recording the name makes texture_param_hook hold these filters and lets the
// next game upload undo them.
void upload_rgba(GLES& gles, TextureState& state, uint32_t name, uint32_t width, uint32_t height,
                 const std::vector<uint8_t>& pixels) {
    const GL2Functions& gl = gl2();
    gl.glTexParameteri(GL_TEXTURE_2D, kGenerateMipmap, 1);
    gles.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gles.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      pixels.data());
    gl.glTexParameteri(GL_TEXTURE_2D, kMinFilter, kLinearMipmapLinear);
    gl.glTexParameteri(GL_TEXTURE_2D, kMagFilter, kLinear);
    state.replaced_names.insert(name);
}

// Only ASCII letters are lowered, and `ending` must already be lower case to match.
bool ends_with_lowercased(const fs::path& path, std::string_view ending) {
    std::string text = path_bytes(path);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text.ends_with(ending);
}

// Puts the player's file into the bound texture. Each failure returns before anything is uploaded,
// so the game's own image stays and the name is not recorded as replaced.
void replace(GLES& gles, TextureState& state, uint32_t name, const fs::path& file) {
    auto bytes = read_whole_file(file);
    if (!bytes) {
        print_line(fmt::format("textures: {}", bytes.error()));  // the reader's text names the file
        return;
    }
    auto image = read_png(*bytes);
    if (!image) {
        print_line(fmt::format("textures: {}: {}", utf8_with_replacements(path_bytes(file)), image.error()));
        return;
    }
    if (ends_with_lowercased(file, ".font.png")) font_edge_step(image->rgba);
    if (ends_with_lowercased(file, ".sharp.png")) {
        // enlarge_sharp needs the old sides, so they are multiplied only after it has run: a 16 x
        // 16 file is uploaded as 64 x 64.
        image->rgba = enlarge_sharp(image->width, image->height, image->rgba);
        image->width *= 4;
        image->height *= 4;
    }
    upload_rgba(gles, state, name, image->width, image->height, image->rgba);
}

}  // namespace

std::atomic<uint32_t>& game_font_texture() {
    static std::atomic<uint32_t> cell{0};
    return cell;
}

std::atomic<uint32_t>& game_icon_texture() {
    static std::atomic<uint32_t> cell{0};
    return cell;
}

PublishedKeys published_texture_keys() { return {font_key.load(), icon_key.load()}; }

// The two keys are stored one after the other, not as a pair, so swap them while no upload is
// running.
void set_published_texture_keys(PublishedKeys keys) {
    font_key.store(keys.font);
    icon_key.store(keys.icon);
}

// Undoes what an earlier upload left on this name, keys the new bytes, then dumps, replaces or
// enlarges, and publishes last. The lock is held from the state check to the end, and the texture
// must still be bound as the game's upload left it.
void texture_upload_hook(GLES& gles, uint32_t target, int32_t level, uint32_t format, uint32_t type,
                         uint32_t width, uint32_t height, uint32_t data_size, const uint8_t* data) {
    if (texlog_on())
        print_line(fmt::format("texlog upload tex={} level={} fmt={:#x} {}x{}", bound_texture(), level, format,
                               width, height));
    SharedTextureState& shared = shared_texture_state();
    std::lock_guard lock(shared.mutex);
    // Only level 0 of a 2D texture counts; uploads of smaller levels neither get a key nor disturb
    // a replacement.
    if (!shared.state || target != kTexture2D || level != 0) return;
    TextureState& state = *shared.state;
    const uint32_t name = bound_texture();
    // This comes before the null check on `data`, because an upload without bytes also discards
    // the image that was published.
    clear_if(game_font_texture(), name);
    clear_if(game_icon_texture(), name);
    if (state.replaced_names.erase(name) != 0) {
        // New game content in a replaced texture: its own filtering again.
        gl2().glTexParameteri(GL_TEXTURE_2D, kGenerateMipmap, 0);
        gl2().glTexParameteri(GL_TEXTURE_2D, kMinFilter, kLinear);
    }
    if (!data) return;
    const uint64_t count = byte_count(format, type, width, height, data_size);
    if (count == 0) return;
    const uint64_t key = upload_key(format, width, height, data, count);
    if (texlog_on()) print_line(fmt::format("texlog hash tex={} {:016x}", name, key));

    // The dump comes before any replacement, since read_back would otherwise return the replaced
    // image. The key is marked only after a successful read, so an upload GL refused can be dumped
    // when it comes again.
    if (state.dump_folder && !state.dumped.contains(key)) {
        if (std::optional<std::vector<uint8_t>> pixels = read_back(width, height)) {
            state.dumped.insert(key);
            bleed_transparent(width, height, *pixels);
            const bool pvrtc = format >= 0x8C00 && format <= 0x8C03;
            write_dump(*state.dump_folder / fmt::format("{:016x}_{}x{}{}.png", key, width, height, pvrtc ? "_pvrtc" : ""),
                       write_png(width, height, *pixels));
        }
    }
    // A player's file wins over the built-in enlargement. If that file cannot be read, the game's
    // image stays; the enlargement is not tried instead.
    if (auto file = state.replacements.find(key); file != state.replacements.end()) {
        replace(gles, state, name, file->second);
    } else if (auto kind = state.kinds.find(key); kind != state.kinds.end()) {
        // Read afresh, because the dump's copy went through bleed_transparent. The queue gets the
        // game's own pixels, not the enlarged ones.
        if (std::optional<std::vector<uint8_t>> pixels = read_back(width, height)) {
            queue_runtime_upscale(key, kind->second, width, height, *pixels);
            std::vector<uint8_t> big = kind->second == TextureKind::sharp
                                           ? enlarge_sharp(width, height, *pixels)
                                           : enlarge_edge_aware(kind->second, width, height, *pixels);
            upload_rgba(gles, state, name, width * 4, height * 4, big);
        }
    }
    // The key covers the game's bytes, so a font or icon sheet is found even when its texture now
    // holds a replacement.
    const PublishedKeys keys = published_texture_keys();
    if (key == keys.icon) game_icon_texture().store(name);
    else if (key == keys.font) game_font_texture().store(name);
}

float texture_param_hook(uint32_t pname, float value) {
    if (texlog_on())
        print_line(fmt::format("texlog param tex={} pname={:#x} value={}", bound_texture(), pname, value));
    if (pname != kMagFilter && pname != kMinFilter) return value;
    SharedTextureState& shared = shared_texture_state();
    std::lock_guard lock(shared.mutex);
    // The test for an empty set spares a GL query on each filter call while nothing is replaced.
    if (!shared.state || shared.state->replaced_names.empty() ||
        !shared.state->replaced_names.contains(bound_texture()))
        return value;
    // 9729 is kLinear (0x2601) and 9987 is kLinearMipmapLinear (0x2703), written as floats;
    // whatever filter the game asks for, a replaced texture keeps these.
    return pname == kMagFilter ? 9729.0f : 9987.0f;
}

void texture_delete_hook(std::span<const uint32_t> names) {
    for (uint32_t name : names) clear_if(game_font_texture(), name);
    SharedTextureState& shared = shared_texture_state();
    std::lock_guard lock(shared.mutex);
    if (!shared.state) return;
    // GL may hand out a deleted name again, and a name left here would force the replacement
    // filters on the new texture.
    for (uint32_t name : names) shared.state->replaced_names.erase(name);
}

}  // namespace qvx
