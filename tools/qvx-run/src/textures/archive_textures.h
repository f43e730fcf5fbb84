// The game's texture archives: the archive layout, texture sets, "MCT_"
// texture entries recognised by their size, and their decoding to RGBA8.
// The archives come from the player's .ipa, so every number in them is
// checked against the bytes that exist, in 64-bit arithmetic.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace qvx {

struct ArchiveEntry {
    std::string name;  // UTF-8, invalid bytes replaced
    std::span<const uint8_t> data;
};

// The entries of an archive whose name and data lie inside the file, in
// table order.
std::vector<ArchiveEntry> read_texture_archive(std::span<const uint8_t> file);

// The sub-entries of a texture set that lie inside it; the index of each is
// its slot.
std::vector<std::span<const uint8_t>> split_texture_set(std::span<const uint8_t> data);

// A texture entry whose layout its size gives.
struct TextureEntry {
    uint32_t format = 0;  // the GL format an upload of it would name
    uint32_t width = 0;
    uint32_t height = 0;
    std::span<const uint8_t> data;  // the bytes keyed and decoded
};

// An "MCT_" entry of at least 44 bytes matching a size rule of a 3D archive
// (PVRTC or a palette) or of Acv_Tex.bin (a palette, RGBA or RGB).
std::optional<TextureEntry> recognise_3d_texture(std::span<const uint8_t> entry);
std::optional<TextureEntry> recognise_acv_texture(std::span<const uint8_t> entry);

// width x height RGBA8 pixels, or why there are none.
Result<std::vector<uint8_t>> decode_texture(const TextureEntry& texture);

// What one extraction builds up.
struct ExtractContext {
    std::filesystem::path folder;
    std::string index;             // index.txt so far
    std::set<uint64_t> written;    // keys converted
};

// One recognised entry: its index.txt line, and its PNG file the first time
// its key comes.
void convert_mcts_texture(ExtractContext& context, std::string_view name, uint32_t slot,
                          const TextureEntry& texture);

}  // namespace qvx
