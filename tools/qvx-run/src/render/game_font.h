// The game's menu font, captured from its own font records so the overlay
// can draw text the way the game does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qvx {

// A glyph in texels of the font image; every glyph is one line height tall.
struct FontGlyph {
    float x = 0, y = 0, width = 0;
};

// One captured record, never changed once built.
struct GameFont {
    std::unordered_map<char32_t, FontGlyph> glyphs;  // at most 4096 characters
    float line_height = 0;      // the record's cell height
    float texture_width = 0;    // the image width rounded up to a power of two
    float texture_height = 0;
};

// Called at the entry of the game's two font functions with the entry
// address and r0, the font record: at 0x282B4 the record is parsed at once,
// at 0x2844C it is queued until its glyph table is filled in; other
// addresses do nothing. Reads the published machine's guest memory.
void font_hook(uint32_t pc, uint32_t r0);

// Parses every queued record whose glyph table is ready (its first-entry
// word non-zero and below its end word); the others stay queued in order.
// Called once per input frame.
void drain_font_queue(const uint8_t* mem);

// Reads the record at guest address a and installs it as the current font,
// unless it is installed already or is no font (image width other than 512).
// Prints the dump lines under QVX_FONTDUMP and the "font: " line.
void parse_game_font(const uint8_t* mem, uint32_t a);

// The installed font, kept alive by the caller's handle; null while none.
std::shared_ptr<const GameFont> current_font();

// The width of the text at that size: glyph widths scaled by size over the
// line height, "?" standing in for a missing character, nothing for one
// without either.
float measure_text(const GameFont& font, std::string_view text, float size);

// The glyph a character draws with: its own, else that of "?", else none.
const FontGlyph* font_glyph(const GameFont& font, char32_t c);

// Drops the installed font and the queue (tests start from nothing).
void reset_game_font();

// Pieces of the above, as pure functions.

// The smallest power of two that is at least n (1 for 0 and 1).
uint64_t power_of_two_at_least(uint32_t n);

// A character as a quoted literal ('A', '\n', '\u{7f}'), for the dump.
std::string quoted_char(char32_t c);

}  // namespace qvx
