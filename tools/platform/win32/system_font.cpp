// The system face through GDI: "Arial" drawn anti-aliased into a 32-bit
// DIB section, the grey of each pixel its coverage.
#include "system_font.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace qvx::platform {

namespace {

// Larger pictures are refused rather than allocated.
constexpr int64_t kMaxSide = 8192;

// The em at which the face's proportions are read.
constexpr int kMeasureEm = 2048;

// Turns code points into UTF-16 units, which GDI's wide calls take. A code point above 0xFFFF
// becomes a surrogate pair, so the result can be longer than the input; the reserve is only a
// first guess.
std::wstring to_utf16(std::u32string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (char32_t c : text) {
        // Example: 0x1F600 minus 0x10000 is 0xF600; its upper ten bits give 0xD83D and its lower
        // ten 0xDE00.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            // Values past the last code point become the replacement character, since the cast to
            // 16 bits would otherwise turn them into some unrelated letter.
            out.push_back(static_cast<wchar_t>(c > 0x10FFFF ? 0xFFFD : c));
        }
    }
    return out;
}

HFONT make_font(int32_t px, bool bold) {
    // The negative height asks for an em of px pixels; a positive one would set the cell height,
    // which includes internal leading. The caller owns the font and must delete it.
    return CreateFontW(-px, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FF_SWISS | DEFAULT_PITCH, L"Arial");
}

}  // namespace

std::optional<TextBitmap> rasterise_text(std::u32string_view text, int32_t px, bool bold) {
    if (px <= 0 || px > kMaxSide) return std::nullopt;
    const std::wstring wide = to_utf16(text);
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return std::nullopt;
    // Stays empty unless the drawing succeeds, so the failures below fall through to the same
    // clean-up and answer nullopt.
    std::optional<TextBitmap> out;
    HFONT font = make_font(px, bold);
    HGDIOBJ old_font = font != nullptr ? SelectObject(dc, font) : nullptr;
    SIZE extent{};
    TEXTMETRICW metrics{};
    if (font != nullptr && GetTextExtentPoint32W(dc, wide.data(), static_cast<int>(wide.size()), &extent) &&
        GetTextMetricsW(dc, &metrics)) {
        // Four extra pixels leave a margin of two on each side of the text drawn at (2, 2). An
        // extent of 100 with a cell height of 37 gives 104 by 41; an empty text still gets a width
        // of 4. The sums are 64-bit so that they cannot overflow before the size check.
        const int64_t width = std::max<int64_t>(int64_t{extent.cx} + 4, 1);
        const int64_t height = std::max<int64_t>(int64_t{metrics.tmHeight} + 4, 1);
        if (width <= kMaxSide && height <= kMaxSide) {
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info.bmiHeader.biWidth = static_cast<LONG>(width);
            // Row 0 of the memory is then the top row, the order in which coverage is filled; a
            // positive height would turn the picture upside down.
            info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down
            info.bmiHeader.biPlanes = 1;
            // At four bytes a pixel the rows need no padding, so pixel i starts at byte 4 * i.
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            void* bits = nullptr;
            HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (bitmap != nullptr && bits != nullptr) {
                HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
                SetBkMode(dc, OPAQUE);
                SetBkColor(dc, RGB(0, 0, 0));
                SetTextColor(dc, RGB(255, 255, 255));
                TextOutW(dc, 2, 2, wide.data(), static_cast<int>(wide.size()));
                // GDI may batch drawing calls; the flush makes the text reach the memory before it
                // is read directly.
                GdiFlush();
                TextBitmap t;
                t.width = static_cast<uint32_t>(width);
                t.height = static_cast<uint32_t>(height);
                // Text is placed by its top edge, so the baseline lies the ascent below the
                // two-pixel margin: an ascent of 30 gives 32.
                t.baseline = static_cast<uint32_t>(std::max<LONG>(metrics.tmAscent, 0) + 2);
                t.coverage.resize(static_cast<size_t>(width * height));
                const auto* pixels = static_cast<const uint8_t*>(bits);
                for (size_t i = 0; i < t.coverage.size(); ++i)
                    t.coverage[i] = std::max({pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2]});
                // A bitmap cannot be deleted while it is selected into a device context, so the
                // old one goes back first.
                SelectObject(dc, old_bitmap);
                out = std::move(t);
            }
            if (bitmap != nullptr) DeleteObject(bitmap);
        }
    }
    // The same order holds for the font: deselect, delete, and only then drop the context.
    if (font != nullptr) {
        SelectObject(dc, old_font);
        DeleteObject(font);
    }
    DeleteDC(dc);
    return out;
}

// Answers the height of capitals as a fraction of the em, so it scales to any pixel size: 1466
// units at an em of 2048 give about 0.716.
std::optional<double> text_cap_height(bool bold) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return std::nullopt;
    std::optional<double> cap;
    HFONT font = make_font(kMeasureEm, bold);
    if (font != nullptr) {
        HGDIOBJ old_font = SelectObject(dc, font);
        OUTLINETEXTMETRICW metrics{};
        metrics.otmSize = sizeof(metrics);
        if (GetOutlineTextMetricsW(dc, sizeof(metrics), &metrics) != 0 && metrics.otmsCapEmHeight > 0) {
            cap = static_cast<double>(metrics.otmsCapEmHeight) / kMeasureEm;
        } else {
            // Without the table's figure, the ink height of "H".
            GLYPHMETRICS glyph{};
            // A FIXED holds its fraction before its whole part, so {0, 1} is 1.0 and the glyph is
            // measured unscaled. GGO_METRICS needs no outline buffer, hence the zero size and null
            // pointer.
            const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
            if (GetGlyphOutlineW(dc, L'H', GGO_METRICS, &glyph, 0, nullptr, &identity) != GDI_ERROR &&
                glyph.gmBlackBoxY > 0)
                cap = static_cast<double>(glyph.gmBlackBoxY) / kMeasureEm;
        }
        SelectObject(dc, old_font);
        DeleteObject(font);
    }
    DeleteDC(dc);
    return cap;
}

}  // namespace qvx::platform
