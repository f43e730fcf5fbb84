/*
 * Reads the game's font records out of guest memory into an immutable GameFont and measures text
 * with it. A record arrives through font_hook and is either parsed at once or queued until
 * drain_font_queue finds its glyph table filled. The installed font sits in one slot: a new font
 * replaces the handle and not the object, so a caller holding the old one can go on using it. Slot
 * and queue have a lock each, and the two are never held together.
 */
#include "render/game_font.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "host/guest_access.h"
#include "host/hooks.h"
#include "host/machine.h"
#include "support/utf8.h"

namespace qvx {

namespace {

constexpr uint32_t kFontImageWidth = 512;
// Bounds the map when a record's end word lies far beyond its start.
constexpr size_t kMaxGlyphs = 4096;

// Offsets in the game's font record.
constexpr uint32_t kCharHeight = 20, kAscent = 24, kDescent = 28, kLeading = 32;
constexpr uint32_t kCellWidth = 48, kCellHeight = 52, kImageWidth = 56, kImageHeight = 60;
constexpr uint32_t kFirstEntry = 1092, kEndEntry = 1096;
// An entry holds the character (16 bits), x offset and width (8 bits each), then column and row
// (16 bits each). The end word points just past the last entry.
constexpr uint32_t kEntrySize = 8;

// The font and the address it came from change together under the lock; the address is how a
// repeated record is recognised.
struct FontSlot {
    std::mutex lock;
    std::shared_ptr<const GameFont> font;
    uint32_t address = 0;
};

struct FontQueue {
    std::mutex lock;
    std::vector<uint32_t> addresses;
};

FontSlot& slot() {
    static FontSlot s;
    return s;
}

FontQueue& queue() {
    static FontQueue q;
    return q;
}

// Half of a UTF-16 pair is no character by itself and has no valid UTF-8 form.
bool is_surrogate(uint32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

// A record whose glyph table the game has filled in.
bool table_ready(const uint8_t* mem, uint32_t a) {
    const uint32_t start = read_guest_u32(mem, a + kFirstEntry);
    return start != 0 && start < read_guest_u32(mem, a + kEndEntry);
}

}  // namespace

uint64_t power_of_two_at_least(uint32_t n) {
    // 64 bits are needed: for n above 2^31 the result is 2^32, which a 32-bit p could not reach,
    // so the loop would not end. 300 gives 512.
    uint64_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

std::string quoted_char(char32_t c) {
    switch (c) {
    case U'\0': return "'\\0'";
    case U'\t': return "'\\t'";
    case U'\n': return "'\\n'";
    case U'\r': return "'\\r'";
    case U'\'': return "'\\''";
    case U'\\': return "'\\\\'";
    default: break;
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return fmt::format("'\\u{{{:x}}}'", static_cast<uint32_t>(c));
    std::string out = "'";
    append_utf8(out, c);
    out += '\'';
    return out;
}

void parse_game_font(const uint8_t* mem, uint32_t a) {
    FontSlot& s = slot();
    std::lock_guard lock(s.lock);
    // The address alone decides: a record already installed is not read again, even if its
    // contents have changed, until another font or a reset replaces it.
    if (s.font && s.address == a) return;
    if (read_guest_u32(mem, a + kImageWidth) != kFontImageWidth) return;
    const uint32_t start = read_guest_u32(mem, a + kFirstEntry);
    const uint32_t end = read_guest_u32(mem, a + kEndEntry);
    const uint32_t cell_width = read_guest_u32(mem, a + kCellWidth);
    const uint32_t cell_height = read_guest_u32(mem, a + kCellHeight);

    if (std::getenv("QVX_FONTDUMP") != nullptr) {
        fmt::print("font {:#x}: char h {} ascent {} descent {} leading {} cell {}x{} image {}x{} glyphs {}\n", a,
                   read_guest_u32(mem, a + kCharHeight), read_guest_u32(mem, a + kAscent),
                   read_guest_u32(mem, a + kDescent), read_guest_u32(mem, a + kLeading), cell_width, cell_height,
                   read_guest_u32(mem, a + kImageWidth), read_guest_u32(mem, a + kImageHeight),
                   start < end ? (end - start) / kEntrySize : 0);
        for (uint64_t entry = start; entry < end; entry += kEntrySize) {
            const auto e = static_cast<uint32_t>(entry);
            const uint16_t code = read_guest_u16(mem, e);
            fmt::print("  glyph {:#06x} {} x+{} w={} col={} row={}\n", code,
                       quoted_char(is_surrogate(code) ? U'?' : char32_t{code}), read_guest_u8(mem, e + 2),
                       read_guest_u8(mem, e + 3), read_guest_u16(mem, e + 4), read_guest_u16(mem, e + 6));
        }
    }

    auto font = std::make_shared<GameFont>();
    // The 64-bit counter cannot wrap when the table ends near the top of the 32-bit address space.
    for (uint64_t entry = start; entry < end && font->glyphs.size() < kMaxGlyphs; entry += kEntrySize) {
        const auto e = static_cast<uint32_t>(entry);
        const uint16_t code = read_guest_u16(mem, e);
        if (is_surrogate(code)) continue;
        const uint8_t x_offset = read_guest_u8(mem, e + 2);
        const uint8_t width = read_guest_u8(mem, e + 3);
        const uint16_t column = read_guest_u16(mem, e + 4);
        const uint16_t row = read_guest_u16(mem, e + 6);
        // The cell's left edge plus the glyph's offset in it: column 3, cell width 16 and offset 2
        // give x = 50. A repeated character keeps its last entry.
        font->glyphs[code] = {static_cast<float>(column) * static_cast<float>(cell_width) + x_offset,
                              static_cast<float>(row) * static_cast<float>(cell_height), static_cast<float>(width)};
    }
    font->line_height = static_cast<float>(cell_height);
    font->texture_width = static_cast<float>(power_of_two_at_least(read_guest_u32(mem, a + kImageWidth)));
    font->texture_height = static_cast<float>(power_of_two_at_least(read_guest_u32(mem, a + kImageHeight)));
    fmt::print("font: the game's menu font at {:#x}, {} glyphs\n", a, font->glyphs.size());
    std::fflush(stdout);
    s.font = std::move(font);
    s.address = a;
}

// The queued record is only noted here, since its table may still be empty.
void font_hook(uint32_t pc, uint32_t r0) {
    if (pc == HOOK_FONT_PARSE) {
        parse_game_font(published_machine().mem, r0);
    } else if (pc == HOOK_FONT_QUEUE) {
        FontQueue& q = queue();
        std::lock_guard lock(q.lock);
        q.addresses.push_back(r0);
    }
}

void drain_font_queue(const uint8_t* mem) {
    std::vector<uint32_t> ready;
    {
        FontQueue& q = queue();
        std::lock_guard lock(q.lock);
        std::vector<uint32_t> waiting;
        // Splits the queue in one pass, so both lists keep the order of arrival.
        for (uint32_t a : q.addresses) (table_ready(mem, a) ? ready : waiting).push_back(a);
        q.addresses = std::move(waiting);
    }
    // Parsed after the queue lock is released, because parsing takes the slot's lock. If several
    // records are ready, the last one accepted stays installed.
    for (uint32_t a : ready) parse_game_font(mem, a);
}

std::shared_ptr<const GameFont> current_font() {
    FontSlot& s = slot();
    std::lock_guard lock(s.lock);
    return s.font;
}

void reset_game_font() {
    {
        FontSlot& s = slot();
        std::lock_guard lock(s.lock);
        s.font.reset();
        s.address = 0;
    }
    FontQueue& q = queue();
    std::lock_guard lock(q.lock);
    q.addresses.clear();
}

// The pointer leads into the font's own map, so it is valid only while the caller keeps the font
// alive.
const FontGlyph* font_glyph(const GameFont& font, char32_t c) {
    auto it = font.glyphs.find(c);
    if (it == font.glyphs.end()) it = font.glyphs.find(U'?');
    return it == font.glyphs.end() ? nullptr : &it->second;
}

float measure_text(const GameFont& font, std::string_view text, float size) {
    float width = 0;
    // A glyph 12 wide in a line height of 24 adds 8 at size 16. Empty text measures 0.
    for (char32_t c : utf8_to_code_points(text))
        if (const FontGlyph* glyph = font_glyph(font, c)) width += glyph->width * size / font.line_height;
    return width;
}

}  // namespace qvx
