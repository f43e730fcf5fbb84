// Extraction of the game's archive textures into PNG files named by key.
#include "textures/archive_textures.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "gles/pvrtc.h"
#include "libc/guest_fs.h"
#include "support/utf8.h"
#include "textures/enlarge.h"
#include "textures/textures.h"

namespace qvx {

namespace fs = std::filesystem;

namespace {

// A format value is passed to texture_key and printed in the last column of index.txt, so changing
// one affects file names and listing alike.
constexpr uint32_t kPvrtc4 = 0x8C02, kPvrtc2 = 0x8C03;
constexpr uint32_t kPalette565 = 0x8B97, kPaletteRgb = 0x8B95, kPaletteRgba = 0x8B96;
constexpr uint32_t kRgba = 0x1908, kRgb = 0x1907;

// A little-endian word at `offset`; one that does not lie wholly inside the
// bytes reads as 0.
uint64_t word_at(std::span<const uint8_t> bytes, uint64_t offset) {
    // Written as a subtraction so that a huge offset can't wrap around, as offset + 4 could. The
    // result is 64 bits wide for the same reason: callers add two words without overflow.
    if (offset > bytes.size() || bytes.size() - offset < 4) return 0;
    const uint8_t* p = bytes.data() + offset;
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24;
}

// Has no bounds check; the recognisers call it only after is_texture_entry has assured 44 bytes,
// and they read no further than byte 37.
uint32_t half_at(std::span<const uint8_t> bytes, uint64_t offset) {
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8;
}

// [start, start + length) when it lies inside the bytes.
std::optional<std::span<const uint8_t>> range(std::span<const uint8_t> bytes, uint64_t start, uint64_t length) {
    // Testing start first keeps the subtraction from going below zero.
    if (start > bytes.size() || bytes.size() - start < length) return std::nullopt;
    return bytes.subspan(start, length);
}

// The 44-byte minimum keeps the header reads in bounds and size - 44 from wrapping.
bool is_texture_entry(std::span<const uint8_t> entry) {
    return entry.size() >= 44 && entry[0] == 'M' && entry[1] == 'C' && entry[2] == 'T' && entry[3] == '_';
}

uint32_t palette_entry_size(uint32_t format) {
    return format == kPalette565 ? 2 : format == kPaletteRgb ? 3 : 4;
}

}  // namespace

// Three words come first: the entry count and the bases of the names and the data. Then follow all
// name offset and length pairs, then all data pairs. With two entries the name pairs sit at 12 and
// 20 and the data pairs start at 28. Names are copied, but each entry's data points into file,
// whose bytes must outlive the result.
std::vector<ArchiveEntry> read_texture_archive(std::span<const uint8_t> file) {
    std::vector<ArchiveEntry> entries;
    const uint64_t count = word_at(file, 0);
    const uint64_t names_base = word_at(file, 4);
    const uint64_t data_base = word_at(file, 8);
    const uint64_t data_table = 12 + 8 * count;
    // From the first entry whose table words lie past the end on, every word
    // reads 0: no entry after it has a name or data, so the walk ends there.
    for (uint64_t i = 0; i < count && 12 + 8 * i < file.size(); ++i) {
        const uint64_t name_offset = word_at(file, 12 + 8 * i);
        const uint64_t name_length = word_at(file, 16 + 8 * i);
        const uint64_t data_offset = word_at(file, data_table + 8 * i);
        const uint64_t data_length = word_at(file, data_table + 8 * i + 4);
        const auto name = range(file, names_base + name_offset, name_length);
        const auto data = range(file, data_base + data_offset, data_length);
        // One bad entry is left out without ending the walk.
        if (!name || !data) continue;
        entries.push_back({utf8_with_replacements(std::string_view(
                               reinterpret_cast<const char*>(name->data()), name->size())),
                           *data});
    }
    return entries;
}

// The count is followed by one offset more than there are parts, as each part ends where the next
// begins: for two parts the offsets sit at 4, 8 and 12. The parts point into data and own nothing.
std::vector<std::span<const uint8_t>> split_texture_set(std::span<const uint8_t> data) {
    std::vector<std::span<const uint8_t>> parts;
    const uint64_t count = word_at(data, 0);
    // Offset k sits at 4 + 4k; once it lies past the end, so do all later
    // ones, and every sub-entry from there on is empty.
    for (uint64_t k = 0; k < count && 4 + 4 * k < data.size(); ++k) {
        const uint64_t start = word_at(data, 4 + 4 * k);
        const uint64_t end = word_at(data, 8 + 4 * k);
        // A skipped part leaves no gap, so the slot numbers used later are places among the kept
        // parts. An empty part is kept and does take a slot.
        if (end < start || end > data.size()) continue;
        parts.push_back(data.subspan(start, end - start));
    }
    return parts;
}

// The format is inferred from the size alone. For 64 x 64 there are 4096 pixels: 2048 bytes beyond
// the 44 mean kPvrtc4, 1024 mean kPvrtc2, and a total of 4652 means kPalette565, which is 44 + 512
// palette bytes + 4096 indices.
std::optional<TextureEntry> recognise_3d_texture(std::span<const uint8_t> entry) {
    if (!is_texture_entry(entry)) return std::nullopt;
    const uint64_t size = entry.size();
    TextureEntry t;
    t.width = half_at(entry, 34);
    t.height = half_at(entry, 36);
    const uint64_t pixels = uint64_t(t.width) * t.height;
    const uint64_t d = size - 44;
    if (d == pixels / 2) t.format = kPvrtc4;
    else if (d == pixels / 4) t.format = kPvrtc2;
    else if (size == pixels + 556) t.format = kPalette565;
    else if (size == pixels + 812) t.format = kPaletteRgb;
    else if (size == pixels + 1068) t.format = kPaletteRgba;
    else return std::nullopt;
    // The data starts at 42 although 44 bytes are set aside, so the last two bytes of the entry
    // are left out.
    t.data = entry.subspan(42, d);
    return t;
}

// Like recognise_3d_texture, but with no two bytes left over at the end, so the palette sums are
// 42 plus 512, 768 or 1024.
std::optional<TextureEntry> recognise_acv_texture(std::span<const uint8_t> entry) {
    if (!is_texture_entry(entry)) return std::nullopt;
    const uint64_t size = entry.size();
    TextureEntry t;
    t.width = half_at(entry, 34);
    t.height = half_at(entry, 36);
    const uint64_t pixels = uint64_t(t.width) * t.height;
    // The order decides where sizes coincide: a 16 x 16 entry of 810 bytes fits both pixels + 554
    // and 3 * pixels + 42, and is taken as kPalette565.
    if (size == pixels + 554) t.format = kPalette565;
    else if (size == pixels + 810) t.format = kPaletteRgb;
    else if (size == pixels + 1066) t.format = kPaletteRgba;
    else if (size == 4 * pixels + 42) t.format = kRgba;
    else if (size == 3 * pixels + 42) t.format = kRgb;
    else return std::nullopt;
    t.data = entry.subspan(42);
    return t;
}

// Expects data of the length its format calls for, which the recognisers establish by their size
// tests; the copies below don't check it again. The result is four bytes per pixel, row after row.
Result<std::vector<uint8_t>> decode_texture(const TextureEntry& t) {
    const uint64_t pixels = uint64_t(t.width) * t.height;
    if (t.format == kPvrtc4 || t.format == kPvrtc2)
        return decode_pvrtc(t.data.data(), int64_t(t.data.size()), t.format == kPvrtc2, int32_t(t.width),
                            int32_t(t.height));
    if (pixels == 0) return make_error(fmt::format("{}x{}: no pixels", t.width, t.height));
    std::vector<uint8_t> rgba(pixels * 4);
    if (t.format == kRgba) {
        std::copy(t.data.begin(), t.data.begin() + pixels * 4, rgba.begin());
    } else if (t.format == kRgb) {
        for (uint64_t i = 0; i < pixels; ++i) {
            for (int c = 0; c < 3; ++c) rgba[i * 4 + c] = t.data[i * 3 + c];
            rgba[i * 4 + 3] = 255;
        }
    } else {
        const uint32_t entry_size = palette_entry_size(t.format);
        const std::span<const uint8_t> palette = t.data.first(256 * entry_size);
        // One index byte per pixel follows a palette of 256 entries, so any index value stays
        // inside the palette.
        const std::span<const uint8_t> indices = t.data.subspan(256 * entry_size, pixels);
        for (uint64_t i = 0; i < pixels; ++i) {
            const uint8_t* e = palette.data() + size_t(indices[i]) * entry_size;
            uint8_t* out = &rgba[i * 4];
            if (entry_size == 2) {
                const uint32_t v = uint32_t(e[0]) | uint32_t(e[1]) << 8;
                const uint32_t r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
                // The top bits are repeated in the low ones so that the full range is reached: 31
                // becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
                out[0] = uint8_t(r5 << 3 | r5 >> 2);
                out[1] = uint8_t(g6 << 2 | g6 >> 4);
                out[2] = uint8_t(b5 << 3 | b5 >> 2);
                out[3] = 255;
            } else {
                out[0] = e[0], out[1] = e[1], out[2] = e[2];
                // Three-byte entries carry no alpha and come out opaque.
                out[3] = entry_size == 4 ? e[3] : 255;
            }
        }
    }
    return rgba;
}

void convert_mcts_texture(ExtractContext& context, std::string_view name, uint32_t slot,
                          const TextureEntry& t) {
    const uint64_t key = texture_key(t.format, t.width, t.height, t.data);
    // Listed before the duplicate check, so index.txt names every place a texture occurs while its
    // PNG is written once.
    context.index += fmt::format("{:016x}  {:<9}  {:<18} {:>4}  0x{:x}\n", key, fmt::format("{}x{}", t.width, t.height),
                                 name, slot, t.format);
    if (!context.written.insert(key).second) return;
    auto rgba = decode_texture(t);
    if (!rgba) return;  // an image of no pixels: keyed and listed, no file
    bleed_transparent(t.width, t.height, *rgba);
    const std::vector<uint8_t> png = write_png(t.width, t.height, *rgba);
    const bool pvrtc = t.format == kPvrtc4 || t.format == kPvrtc2;
    const fs::path file =
        context.folder / fmt::format("{:016x}_{}x{}{}.png", key, t.width, t.height, pvrtc ? "_pvrtc" : "");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

uint64_t extract_textures(GuestFs& gfs, const fs::path& folder) {
    std::error_code ec;
    // The error_code form doesn't throw, and a folder that already exists is no error.
    fs::create_directories(folder, ec);
    ExtractContext context;
    context.folder = folder;
    context.index = "# hash            size       file               slot  format\n";

    for (const char* archive : {"Acv_3DBase.bin", "Acv_3DChar.bin", "Acv_3DStg01.bin", "Acv_3DStg02.bin",
                                "Acv_3DStg03.bin"}) {
        // Holds the bytes that the entries and parts below point into, so it has to live through
        // the whole loop body.
        const SharedBytes file = cached_bundle_file(gfs, archive);
        if (!file) {
            fmt::print("textures: {} not in the .ipa\n", archive);
            continue;
        }
        for (const ArchiveEntry& entry : read_texture_archive(*file)) {
            if (!entry.name.ends_with(".mcts")) continue;
            const auto parts = split_texture_set(entry.data);
            for (size_t slot = 0; slot < parts.size(); ++slot) {
                const std::span<const uint8_t> part = parts[slot];
                // Too short for a header: skipped without a message. It also makes part[11] in the
                // message below a valid read.
                if (part.size() < 44) continue;
                auto texture = recognise_3d_texture(part);
                // PVRTC smaller than the decoder's least block size carries
                // too few bytes to decode: unknown, like a size of no rule.
                if (texture && (texture->format == kPvrtc4 || texture->format == kPvrtc2) &&
                    int64_t(texture->data.size()) !=
                        pvrtc_data_size(texture->width, texture->height, texture->format == kPvrtc2))
                    texture.reset();
                if (!texture) {
                    fmt::print("textures: {} #{}: unknown layout (format byte {})\n", entry.name, slot, part[11]);
                    continue;
                }
                convert_mcts_texture(context, entry.name, uint32_t(slot), *texture);
            }
        }
    }

    // Here each entry is a single texture, not a set, hence slot 0. The shared context means a
    // texture already written from the archives above isn't written again.
    if (const SharedBytes file = cached_bundle_file(gfs, "Acv_Tex.bin")) {
        for (const ArchiveEntry& entry : read_texture_archive(*file))
            if (auto texture = recognise_acv_texture(entry.data))
                convert_mcts_texture(context, entry.name, 0, *texture);
    } else {
        fmt::print("textures: Acv_Tex.bin not in the .ipa\n");
    }

    std::ofstream index(folder / "index.txt", std::ios::binary | std::ios::trunc);
    index << context.index;
    std::fflush(stdout);
    // The number of distinct keys, not of lines in the index.
    return context.written.size();
}

}  // namespace qvx
