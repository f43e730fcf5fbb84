// Textures of qvx-run: the texture state the upload hooks work on, the
// compiled-in texture list, and the one PNG writer and reader of the project.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace qvx {

struct GuestFs;

// ---- PNG ----------------------------------------------------------------

// An RGBA8 image: 4 bytes a pixel (R, G, B, A), rows top to bottom, no padding.
struct PngImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// Replacement files come from the player (often from someone else's pack), so
// the reader refuses sides beyond this instead of allocating what a header claims.
inline constexpr uint32_t kMaxPngSide = 16384;

// A PNG file (8-bit RGBA, one IDAT at zlib level 6) of `rgba`, split into rows
// of width × 4 bytes. Width must be at least 1.
std::vector<uint8_t> write_png(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);
// Pixels come last. The other order is refused outright, so that no caller
// and no second writer can live on beside this one as an overload.
std::vector<uint8_t> write_png(std::span<const uint8_t>, uint32_t, uint32_t) = delete;

// Decodes 8-bit RGB or RGBA without interlacing; RGB gets A = 255. Every
// failure is a short text the caller prints after the file's path.
Result<PngImage> read_png(std::span<const uint8_t> bytes);

// ---- Texture key ----------------------------------------------------------

// The key of an image: 64-bit FNV-1a over the format, width and height (each
// 32-bit little-endian) and then the bytes, so an upload and an extracted
// archive entry of the same format, size and data meet under one key.
uint64_t texture_key(uint32_t format, uint32_t width, uint32_t height, std::span<const uint8_t> bytes);
// The same over the bytes of `first` followed by those of `rest`.
uint64_t texture_key(uint32_t format, uint32_t width, uint32_t height, std::span<const uint8_t> first,
                     std::span<const uint8_t> rest);

// ---- Texture state --------------------------------------------------------

// The kinds of the texture list the runtime enlarges itself; the numbers are
// how the kind map holds them.
enum class TextureKind : uint8_t { ui = 0, photo = 1, font = 2, sharp = 3 };

struct TextureState {
    std::optional<std::filesystem::path> dump_folder;       // textures/dump while dumping
    std::map<uint64_t, std::filesystem::path> replacements;  // key -> file in textures/load
    std::set<uint64_t> dumped;                               // keys dumped in this run
    std::set<uint32_t> replaced_names;  // GL names holding a replacement or enlargement
    std::map<uint64_t, TextureKind> kinds;                   // the built-in enlargements
};

// The process-wide texture state: `state` is empty until textures_init ran.
// Hold `mutex` for every use; it is taken before the upscaler's own lock.
struct SharedTextureState {
    std::mutex mutex;
    std::optional<TextureState> state;
};
SharedTextureState& shared_texture_state();

// What textures_init sets up, with the lines it prints, in order.
struct TextureStart {
    TextureState state;
    std::vector<std::string> lines;
};
TextureStart load_texture_state(const std::filesystem::path& build_folder, bool dump, bool builtin,
                                bool replacements);

// Start-up: loads the texture state of `build_folder`, prints its lines on
// standard output and installs it, dropping any earlier one.
void textures_init(const std::filesystem::path& build_folder, bool dump, bool builtin,
                   bool replacements);

// ---- Texture list ---------------------------------------------------------

// The compiled-in texture list (CR LF line ends), read by start-up and by the
// texture preparation.
extern const std::string_view kTextureList;

// The list textures_init reads its kind map from: kTextureList, unless a
// test put rows of its own in its place.
std::string_view builtin_texture_list();
// Tests, before start-up: rows of their own for textures_init to read in
// place of the compiled-in list (texture preparation keeps kTextureList).
void set_builtin_texture_list_for_tests(std::string text);

// Key -> kind of every row naming one of the four built-in kinds; other rows,
// comments and malformed lines are skipped, a later row wins.
std::map<uint64_t, TextureKind> parse_texture_list(std::string_view text);

// A hexadecimal number of either case with an optional leading "+", fitting
// in 64 bits (leading zeros do not count).
std::optional<uint64_t> parse_hex_u64(std::string_view text);

// ---- Entry points of the later texture work -------------------------------

// Sets up background upscaling for `build_folder`.
void init_upscaler(const std::filesystem::path& build_folder);

// Writes every distinct texture of the game's six archives into `folder` as
// a PNG named by its key, with index.txt listing every texture entry found;
// returns the number of distinct keys. Messages go to standard output.
uint64_t extract_textures(GuestFs& fs, const std::filesystem::path& folder);

// --prepare-textures: extracts the game's textures and upscales them into
// textures/load of the build folder with the upscaler in `realesrgan` (a
// folder; none: where find_realesrgan looks), writing the marker
// upscaled-all.txt and progress lines on standard output.
Status prepare_textures(GuestFs& fs, const std::filesystem::path& build_folder,
                        const std::optional<std::string>& realesrgan);

}  // namespace qvx
