// The system face through fontconfig (which names the face standing in for
// "Arial") and FreeType. Each face is opened once, on first use.
#include "system_font.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

namespace qvx::platform {

namespace {

// Larger pictures are refused rather than allocated.
constexpr int64_t kMaxSide = 8192;

// tried with a null face records a failed attempt, so later calls do not repeat the costly font
// search.
struct Face {
    bool tried = false;
    FT_Face face = nullptr;
};

// Shared by both public functions, which hold the lock for their whole run because loading a glyph
// overwrites the face's single glyph slot.
struct FontService {
    std::mutex lock;  // FreeType's library and faces are not thread-safe
    bool library_tried = false;
    FT_Library library = nullptr;
    Face faces[2];  // regular, bold
};

FontService& service() {
    static FontService s;
    return s;
}

// The file and index fontconfig gives for Arial in the weight asked.
std::optional<std::pair<std::string, int>> find_face_file(bool bold) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return std::nullopt;
    std::optional<std::pair<std::string, int>> found;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Arial"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // FcFontMatch expects both substitutions to have been applied to the pattern.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            // file points into match, so its text is copied before the pattern is destroyed. The
            // index picks a face within a collection and stays 0 when none is given.
            found = std::make_pair(std::string(reinterpret_cast<const char*>(file)), index);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return found;
}

// The face, opened on first use; null when it cannot be. Lock held.
FT_Face face_locked(bool bold) {
    FontService& s = service();
    // After a failed start of the library no face is attempted, and each later call returns null.
    if (!s.library_tried) {
        s.library_tried = true;
        if (FT_Init_FreeType(&s.library) != 0) s.library = nullptr;
    }
    Face& f = s.faces[bold ? 1 : 0];
    if (!f.tried && s.library != nullptr) {
        f.tried = true;
        if (const auto file = find_face_file(bold))
            if (FT_New_Face(s.library, file->first.c_str(), file->second, &f.face) != 0) f.face = nullptr;
    }
    return f.face;
}

// Rounds FreeType's 64ths of a pixel to the nearest whole: 95 gives 127 >> 6 = 1, 96 gives 128 >>
// 6 = 2.
int64_t whole_pixels(FT_Pos value) { return (value + 32) >> 6; }

}  // namespace

// Height of a capital as a fraction of the em: 1466 units in a 2048-unit face give about 0.716.
// Multiplied by a pixel size, that is the height in pixels.
std::optional<double> text_cap_height(bool bold) {
    FontService& s = service();
    std::lock_guard lock(s.lock);
    FT_Face face = face_locked(bold);
    if (face == nullptr || face->units_per_EM == 0) return std::nullopt;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // The OS/2 table has sCapHeight only from version 2 on.
    if (os2 != nullptr && os2->version >= 2 && os2->sCapHeight > 0)
        return static_cast<double>(os2->sCapHeight) / face->units_per_EM;
    // Without the table's figure, the ink height of "H" in font units.
    if (FT_Load_Char(face, 'H', FT_LOAD_NO_SCALE) != 0) return std::nullopt;
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    if (box.yMax <= box.yMin) return std::nullopt;
    return static_cast<double>(box.yMax - box.yMin) / face->units_per_EM;
}

// Works in two passes: the first adds up the advances to size the picture, the second draws. Both
// must load, skip and round alike, or the pen would leave the width measured.
std::optional<TextBitmap> rasterise_text(std::u32string_view text, int32_t px, bool bold) {
    if (px <= 0 || px > kMaxSide) return std::nullopt;
    FontService& s = service();
    std::lock_guard lock(s.lock);
    FT_Face face = face_locked(bold);
    // The size belongs to the shared face, so each call sets it anew; width 0 means the same as
    // the height.
    if (face == nullptr || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px)) != 0) return std::nullopt;

    // Rounds up to whole pixels so no part of a row is lost: 912 (14.25 pixels) gives 975 >> 6 =
    // 15. The descender is negative below the baseline, hence the sign change.
    const int64_t ascent = std::max<int64_t>(0, (face->size->metrics.ascender + 63) >> 6);
    const int64_t descent = std::max<int64_t>(0, (-face->size->metrics.descender + 63) >> 6);
    int64_t extent = 0;
    for (char32_t c : text) {
        if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) continue;
        extent += whole_pixels(face->glyph->advance.x);
        // Stops a long text early, before the sum can grow large.
        if (extent > kMaxSide) return std::nullopt;
    }
    // Two spare pixels on each side, matched by the pen start of 2 and the baseline at ascent + 2.
    const int64_t width = std::max<int64_t>(extent + 4, 1);
    const int64_t height = std::max<int64_t>(ascent + descent + 4, 1);
    if (width > kMaxSide || height > kMaxSide) return std::nullopt;

    TextBitmap out;
    out.width = static_cast<uint32_t>(width);
    out.height = static_cast<uint32_t>(height);
    out.baseline = static_cast<uint32_t>(ascent + 2);
    out.coverage.assign(static_cast<size_t>(width * height), 0);
    int64_t pen = 2;
    for (char32_t c : text) {
        if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) continue;
        FT_GlyphSlot glyph = face->glyph;
        if (FT_Render_Glyph(glyph, FT_RENDER_MODE_NORMAL) == 0 && glyph->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            const FT_Bitmap& bitmap = glyph->bitmap;
            const int64_t left = pen + glyph->bitmap_left;
            // bitmap_top counts upwards from the baseline while rows count downwards: baseline 16
            // and bitmap_top 12 start the glyph at row 4.
            const int64_t top = static_cast<int64_t>(out.baseline) - glyph->bitmap_top;
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                const int64_t y = top + row;
                if (y < 0 || y >= height) continue;
                // Rows are pitch bytes apart, which can be more than the width.
                const unsigned char* src = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
                for (unsigned col = 0; col < bitmap.width; ++col) {
                    const int64_t x = left + col;
                    // Slanting or overhanging ink may pass the margin and is clipped.
                    if (x < 0 || x >= width) continue;
                    uint8_t& dst = out.coverage[static_cast<size_t>(y * width + x)];
                    // Where neighbours overlap the stronger value stays; adding 200 and 100 would
                    // overflow the byte.
                    dst = std::max(dst, static_cast<uint8_t>(src[col]));
                }
            }
        }
        // Moves on even when nothing was drawn, as the first pass counted this advance.
        pen += whole_pixels(glyph->advance.x);
    }
    return out;
}

}  // namespace qvx::platform
