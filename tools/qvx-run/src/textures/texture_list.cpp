// The compiled-in texture list and its reader.
#include <optional>
#include <string>

#include "textures/textures.h"

namespace qvx {

// Rows: key, the kind padded to six characters, a note. Readers use only the
// first two fields.
const std::string_view kTextureList =
    "# Texture list of qvx-run: which 2D images of the game get enlarged, and how.\r\n"
    "# The runtime enlarges the images listed here itself (built in, from this list);\r\n"
    "# qvx-run --prepare-textures upscales them with Real-ESRGAN (optional; its files win).\r\n"
    "#\r\n"
    "# Each row holds the key --dump-textures gives the image of the unedited .ipa of\r\n"
    "# release 1.04.10, the image's kind and a note saying what it shows.\r\n"
    "#\r\n"
    "# The keys only identify the player's own files; no game content is stored in this list.\r\n"
    "#\r\n"
    "# kind   images                           Real-ESRGAN model at preparation          built-in treatment\r\n"
    "# ui     buttons, panels, HUD art         realesrgan-x4plus-anime                   edge-aware 4x, sharpen 0.7\r\n"
    "# photo  portraits, pictures, item icons  realesrgan-x4plus                         edge-aware 4x, sharpen 0.35\r\n"
    "# font   small text sheets                realesrgan-x4plus, glyph edges sharpened  edge-aware 4x, sharpen 0.7, soft alpha edge step\r\n"
    "# sharp  tiny pictures                    none: the runtime enlarges them itself    bicubic 4x, mild sharpen\r\n"
    "# model  3D atlases (PVRTC, \"_pvrtc\")     realesrgan-x4plus                         none\r\n"
    "# skip   came out wrong when upscaled     none                                      none\r\n"
    "#\r\n"
    "# Preparation upscales every image of the .ipa: unlisted ones with realesrgan-x4plus, or,\r\n"
    "# when 64 x 64 or smaller, leaves them to the runtime as sharp. This list sets the model per\r\n"
    "# image and the runtime's own enlargement, which is used when Real-ESRGAN cannot run.\r\n"
    "#\r\n"
    "# Covered so far: the menus, the HUD, the fonts and the pictures; not yet: every stage's models.\r\n"
    "0169ab790b4b0714 font   small text sheet\r\n"
    "1a747780316e24dc font   small text sheet\r\n"
    "298ed391c0f4af85 font   small text sheet\r\n"
    "472a77af9c172955 font   menu font sheet\r\n"
    "7487b539ff5be6b6 ui     interface art\r\n"
    "7c896155caa467c5 ui     interface art\r\n"
    "de4ea8f06d56492d ui     interface art\r\n"
    "3f66a5a49b47dce5 ui     interface art\r\n"
    "dd03c4452c8f1094 ui     icon sheet\r\n"
    "81d4665090b8b9e2 ui     interface art\r\n"
    "07b35d8de4bd7d6d photo  picture\r\n"
    "9db1ab21415cf067 photo  picture\r\n"
    "da20e4b6ea90b069 photo  picture\r\n"
    "306122a049cc8edf photo  picture\r\n"
    "a6cfd054e65b2d54 photo  picture\r\n"
    "afbcbccbf59f4979 sharp  tiny picture\r\n"
    "7853ccfba9345aa9 photo  picture\r\n"
    "208585dc44a3e1b7 model  3D atlas\r\n"
    "29e31b24d2a02fe1 model  3D atlas\r\n"
    "177fa6fe0bc4240b model  3D atlas\r\n"
    "e500628275ea8990 model  3D atlas\r\n"
    "bc78a6f15461b937 model  3D atlas\r\n"
    "ce874ed73b4f66df model  3D atlas\r\n"
    "644fc4d746e4fc8a model  3D atlas\r\n"
    "57a100267669f012 skip   came out wrong when upscaled\r\n"
    "24d5eb8fbcfa0525 skip   came out wrong when upscaled\r\n"
    "0ed227e27544d93a skip   came out wrong when upscaled\r\n"
    "311348659daf71b2 skip   came out wrong when upscaled\r\n"
    "80abaa71d1bbd1f6 skip   came out wrong when upscaled\r\n"
    "3d1dfadc3fdee92e skip   came out wrong when upscaled\r\n"
    "5e2f96ce9535ebe3 skip   came out wrong when upscaled\r\n";

namespace {

// Set once, before start-up reads it.
std::optional<std::string>& test_list() {
    // A function-local static exists from the first call on, so a test may set it at any point,
    // even while other globals are still being built.
    static std::optional<std::string> text;
    return text;
}

}  // namespace

// The view points into the test's text when there is one, so it must not be kept across another
// call of the setter.
std::string_view builtin_texture_list() { return test_list() ? std::string_view(*test_list()) : kTextureList; }

void set_builtin_texture_list_for_tests(std::string text) { test_list() = std::move(text); }

// Reads the whole text or nothing: "+1F" gives 31, while an empty text, a lone "+", a "0x" prefix
// or a space gives no value.
std::optional<uint64_t> parse_hex_u64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (const char ch : text) {
        unsigned digit;
        if (ch >= '0' && ch <= '9') digit = unsigned(ch - '0');
        else if (ch >= 'a' && ch <= 'f') digit = unsigned(ch - 'a' + 10);
        else if (ch >= 'A' && ch <= 'F') digit = unsigned(ch - 'A' + 10);
        else return std::nullopt;
        // The top four bits must be free before the shift. Sixteen digits starting with a nonzero
        // one fill them, so a seventeenth is refused; a zero followed by sixteen digits still
        // fits.
        if (value >> 60) return std::nullopt;  // a further digit would not fit
        value = value << 4 | digit;
    }
    return value;
}

// Cuts the text into lines and each line into its first two fields. The row "1a747780316e24dc font
// small text sheet" maps that key to font, and the note is not read.
std::map<uint64_t, TextureKind> parse_texture_list(std::string_view text) {
    static constexpr std::string_view kSpace = " \t\r\n\v\f";
    std::map<uint64_t, TextureKind> kinds;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed takes all that is left. Adding 1 to npos would give 0,
        // and the loop would never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Dropped before the test below, so that a blank line ending in CR LF counts as empty.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;

        std::string_view fields[2];
        size_t count = 0;
        // Each turn starts at the next character that is not a space and stops after two fields.
        // Because `at` is set to the field's end, the search continues from there, and runs of
        // padding do not matter.
        for (size_t at = line.find_first_not_of(kSpace); at != std::string_view::npos && count < 2;
             at = line.find_first_not_of(kSpace, at)) {
            // The search returns npos for a field that reaches the end of the line; the minimum
            // turns that into the line's size.
            const size_t stop = std::min(line.find_first_of(kSpace, at), line.size());
            fields[count++] = line.substr(at, stop - at);
            at = stop;
        }
        // A key without a kind is no row.
        if (count < 2) continue;
        const auto key = parse_hex_u64(fields[0]);
        if (!key) continue;
        TextureKind kind;
        // Kinds are compared exactly, in lower case. The list's "model" and "skip" rows end in the
        // last branch, so the runtime does not enlarge those images.
        if (fields[1] == "ui") kind = TextureKind::ui;
        else if (fields[1] == "photo") kind = TextureKind::photo;
        else if (fields[1] == "font") kind = TextureKind::font;
        else if (fields[1] == "sharp") kind = TextureKind::sharp;
        else continue;
        // Assignment lets a later row replace an earlier one. A later "model" or "skip" row never
        // gets here, so it does not remove an entry made before it.
        kinds[*key] = kind;
    }
    return kinds;
}

}  // namespace qvx
