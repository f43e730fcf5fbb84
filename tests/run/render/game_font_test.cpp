// Capture of the game's menu font from records the test builds in guest
// memory: what is installed, what is logged and dumped, and the queue of
// records whose glyph table is not filled in yet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/guest_access.h"
#include "guest_memory.h"
#include "render/game_font.h"

namespace qvx {
namespace {

struct Entry {
    uint16_t code;
    uint8_t x_offset, width;
    uint16_t column, row;
};

class GameFontTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (mem_ == nullptr) mem_ = platform::reserve_guest_memory();
    }

    void SetUp() override {
        ASSERT_NE(mem_, nullptr);
        reset_game_font();
        unsetenv("QVX_FONTDUMP");
    }
    void TearDown() override {
        reset_game_font();
        unsetenv("QVX_FONTDUMP");
    }

    // A font record at a with its glyph table at table.
    static void write_record(uint32_t a, uint32_t table, const std::vector<Entry>& entries, uint32_t image_width = 512,
                             uint32_t image_height = 256) {
        const uint32_t words[][2] = {{20, 18}, {24, 15}, {28, 3}, {32, 1}, {48, 16}, {52, 20},
                                     {56, image_width}, {60, image_height}};
        for (const auto& w : words) write_guest_u32(mem_, a + w[0], w[1]);
        write_guest_u32(mem_, a + 1092, table);
        write_guest_u32(mem_, a + 1096, table + 8 * static_cast<uint32_t>(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            const uint32_t e = table + 8 * static_cast<uint32_t>(i);
            write_guest_u16(mem_, e, entries[i].code);
            write_guest_u8(mem_, e + 2, entries[i].x_offset);
            write_guest_u8(mem_, e + 3, entries[i].width);
            write_guest_u16(mem_, e + 4, entries[i].column);
            write_guest_u16(mem_, e + 6, entries[i].row);
        }
    }

    static std::string parse(uint32_t a) {
        ::testing::internal::CaptureStdout();
        parse_game_font(mem_, a);
        return ::testing::internal::GetCapturedStdout();
    }

    static uint8_t* mem_;
};

uint8_t* GameFontTest::mem_ = nullptr;

TEST_F(GameFontTest, RecordBecomesTheFontWithItsGlyphsInTexels) {
    write_record(0x40001000, 0x40002000, {{u'A', 3, 10, 2, 1}, {u'B', 0, 7, 0, 0}, {u'A', 1, 9, 4, 2}}, 512, 200);
    EXPECT_EQ(parse(0x40001000), "font: the game's menu font at 0x40001000, 2 glyphs\n");
    const auto font = current_font();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->line_height, 20);
    EXPECT_EQ(font->texture_width, 512);
    EXPECT_EQ(font->texture_height, 256);  // 200 rounded up
    // A later entry of the same code replaces the earlier one: column 4 x
    // cell 16 + offset 1, row 2 x cell 20.
    const FontGlyph& a = font->glyphs.at(U'A');
    EXPECT_EQ(a.x, 65);
    EXPECT_EQ(a.y, 40);
    EXPECT_EQ(a.width, 9);
    EXPECT_EQ(font->glyphs.at(U'B').x, 0);
}

TEST_F(GameFontTest, TextureSidesArePowersOfTwo) {
    const struct {
        uint32_t n;
        uint64_t want;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {200, 256}, {256, 256}, {257, 512}, {0x80000001u, 0x100000000ull}};
    for (const auto& c : cases) EXPECT_EQ(power_of_two_at_least(c.n), c.want) << c.n;
}

TEST_F(GameFontTest, NoFontIsNeitherLoggedNorInstalledAndTheSameRecordIsReadOnce) {
    write_record(0x40001000, 0x40002000, {{u'A', 0, 8, 0, 0}}, 511);
    EXPECT_EQ(parse(0x40001000), "");
    EXPECT_EQ(current_font(), nullptr);

    write_record(0x40001000, 0x40002000, {{u'A', 0, 8, 0, 0}});
    EXPECT_EQ(parse(0x40001000), "font: the game's menu font at 0x40001000, 1 glyphs\n");
    const auto first = current_font();
    EXPECT_EQ(parse(0x40001000), "");  // installed already
    EXPECT_EQ(current_font(), first);

    // Another record replaces it; a reader keeps its own handle alive.
    write_record(0x40003000, 0x40004000, {});
    EXPECT_EQ(parse(0x40003000), "font: the game's menu font at 0x40003000, 0 glyphs\n");
    EXPECT_NE(current_font(), first);
    EXPECT_EQ(first->glyphs.size(), 1u);
    EXPECT_TRUE(current_font()->glyphs.empty());
    EXPECT_EQ(measure_text(*current_font(), "AAA", 20), 0);
}

TEST_F(GameFontTest, DumpListsEveryEntrySurrogatesAsQuestionMarks) {
    setenv("QVX_FONTDUMP", "", 1);
    write_record(0x40001000, 0x40002000,
                 {{u'A', 3, 10, 2, 1}, {0xD83D, 0, 5, 1, 1}, {u'\'', 1, 2, 3, 4}, {u'\n', 0, 0, 0, 0},
                  {0x7F, 0, 1, 0, 0}, {0x00E9, 2, 6, 7, 8}});
    EXPECT_EQ(parse(0x40001000),
              "font 0x40001000: char h 18 ascent 15 descent 3 leading 1 cell 16x20 image 512x256 glyphs 6\n"
              "  glyph 0x0041 'A' x+3 w=10 col=2 row=1\n"
              "  glyph 0xd83d '?' x+0 w=5 col=1 row=1\n"
              "  glyph 0x0027 '\\'' x+1 w=2 col=3 row=4\n"
              "  glyph 0x000a '\\n' x+0 w=0 col=0 row=0\n"
              "  glyph 0x007f '\\u{7f}' x+0 w=1 col=0 row=0\n"
              "  glyph 0x00e9 '\xC3\xA9' x+2 w=6 col=7 row=8\n"
              "font: the game's menu font at 0x40001000, 5 glyphs\n");
    // The surrogate is left out of the map.
    EXPECT_EQ(current_font()->glyphs.count(0xD83D), 0u);
}

TEST_F(GameFontTest, AtMost4096Characters) {
    std::vector<Entry> entries;
    for (uint16_t i = 0; i < 5000; ++i) entries.push_back({static_cast<uint16_t>(0x100 + i), 0, 1, 0, 0});
    write_record(0x40001000, 0x40002000, entries);
    setenv("QVX_FONTDUMP", "1", 1);
    const std::string out = parse(0x40001000);
    EXPECT_EQ(out.substr(0, out.find('\n')),
              "font 0x40001000: char h 18 ascent 15 descent 3 leading 1 cell 16x20 image 512x256 glyphs 5000");
    EXPECT_NE(out.find("font: the game's menu font at 0x40001000, 4096 glyphs\n"), std::string::npos);
    const auto font = current_font();
    EXPECT_EQ(font->glyphs.size(), 4096u);
    EXPECT_EQ(font->glyphs.count(0x100 + 4095), 1u);
    EXPECT_EQ(font->glyphs.count(0x100 + 4096), 0u);
}

TEST_F(GameFontTest, QueuedRecordWaitsForItsGlyphTable) {
    // A record queued before the game fills its table in (first entry 0).
    write_record(0x40005000, 0, {});
    write_guest_u32(mem_, 0x40005000 + 1096, 0x40006008);
    write_record(0x40007000, 0x40008000, {{u'Z', 0, 4, 0, 0}});
    font_hook(0x2844C, 0x40005000);
    font_hook(0x2844C, 0x40007000);
    font_hook(0x12345, 0x40007000);  // not a font hook

    ::testing::internal::CaptureStdout();
    drain_font_queue(mem_);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "font: the game's menu font at 0x40007000, 1 glyphs\n");
    ::testing::internal::CaptureStdout();
    drain_font_queue(mem_);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    write_record(0x40005000, 0x40006000, {{u'Y', 0, 4, 0, 0}});
    ::testing::internal::CaptureStdout();
    drain_font_queue(mem_);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "font: the game's menu font at 0x40005000, 1 glyphs\n");
    EXPECT_EQ(current_font()->glyphs.count(U'Y'), 1u);
    // Once parsed it is no longer queued; queued twice it is read once.
    font_hook(0x2844C, 0x40005000);
    font_hook(0x2844C, 0x40005000);
    ::testing::internal::CaptureStdout();
    drain_font_queue(mem_);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(GameFontTest, RecordNearTheTopOfGuestMemoryWraps) {
    // Offsets are added modulo 2^32: the record's words read from low memory.
    const uint32_t a = 0xFFFFFF00u;
    write_record(a, 0x40002000, {{u'Q', 0, 3, 0, 0}});
    EXPECT_EQ(read_guest_u32(mem_, a + 1092), 0x40002000u);
    EXPECT_EQ(parse(a), "font: the game's menu font at 0xffffff00, 1 glyphs\n");
}

TEST_F(GameFontTest, TableEndingBeforeItStartsIsEmpty) {
    // A table whose end word lies below its start: no entry, and a glyph
    // count of 0 in the dump rather than a wrapped-around one.
    write_record(0x40001000, 0x40002000, {});
    write_guest_u32(mem_, 0x40001000 + 1096, 0x40001ff8);
    setenv("QVX_FONTDUMP", "1", 1);
    EXPECT_EQ(parse(0x40001000),
              "font 0x40001000: char h 18 ascent 15 descent 3 leading 1 cell 16x20 image 512x256 glyphs 0\n"
              "font: the game's menu font at 0x40001000, 0 glyphs\n");
    EXPECT_TRUE(current_font()->glyphs.empty());
}

TEST_F(GameFontTest, TableAtTheTopOfGuestMemoryEndsThere) {
    // The last entry ends at 2^32 exactly: read once, no walk past the top.
    write_record(0x40001000, 0xFFFFFFF8u, {{u'W', 0, 5, 0, 0}});
    write_guest_u32(mem_, 0x40001000 + 1096, 0xFFFFFFFFu);
    EXPECT_EQ(parse(0x40001000), "font: the game's menu font at 0x40001000, 1 glyphs\n");
    EXPECT_EQ(current_font()->glyphs.count(U'W'), 1u);
}

TEST_F(GameFontTest, MeasureUsesQuestionMarkForMissingCharacters) {
    write_record(0x40001000, 0x40002000, {{u'A', 0, 10, 0, 0}, {u'?', 0, 4, 0, 0}});
    parse(0x40001000);
    const auto font = current_font();
    EXPECT_FLOAT_EQ(measure_text(*font, "", 20), 0);
    EXPECT_FLOAT_EQ(measure_text(*font, "A", 40), 20);
    EXPECT_FLOAT_EQ(measure_text(*font, "A#\xE2\x82\xAC", 20), 18);
}

}  // namespace
}  // namespace qvx
