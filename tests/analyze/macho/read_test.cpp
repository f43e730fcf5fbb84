// Reading an image by guest address: only file-backed bytes, the first
// segment that holds the address decides, and no 32-bit sum may wrap.
#include <gtest/gtest.h>

#include "macho/macho_image.h"
#include "macho_builder.h"

namespace {

using namespace macho_builder;

// The usual library plus:
//   __STR  0x10000, file 0x3000..0xD000, for long texts
//   __CUT  0x20000, 0x1000 bytes claimed from file 0xCF00: only 0x100 exist
//   __HIGH 0xFFFFF000, 0x2000 in memory (its end wraps), file 0x1000..0x2000
//   __HOLE 0x30000 without file bytes, then __SHADOW at the same address with them
qvx::MachoImage reader_image(const std::map<uint32_t, std::vector<uint8_t>>& data = {}) {
    Library lib;
    lib.segments.push_back(Seg{"__STR", 0x10000, 0xA000, 0x3000, 0xA000, {}});
    lib.segments.push_back(Seg{"__CUT", 0x20000, 0x1000, 0xCF00, 0x1000, {}});
    lib.segments.push_back(Seg{"__HIGH", 0xFFFFF000, 0x2000, 0x1000, 0x1000, {}});
    lib.segments.push_back(Seg{"__HOLE", 0x30000, 0x1000, 0, 0, {}});
    lib.segments.push_back(Seg{"__SHADOW", 0x30000, 0x1000, 0x1000, 0x1000, {}});
    lib.data = data;
    for (uint32_t i = 0; i < 0x1000; i += 4)
        lib.data.emplace(0x1000 + i, std::vector<uint8_t>{uint8_t(i), uint8_t(i >> 8), 0xD0, 0xDA});
    auto bytes = lib.bytes();
    bytes.resize(0xD000);
    auto image = qvx::parse_macho_file(bytes);
    EXPECT_TRUE(image.ok()) << image.error();
    return std::move(image.value());
}

TEST(ImageRead, OnlyFileBackedBytesAreReadable) {
    const qvx::MachoImage image = reader_image();
    ASSERT_EQ(image.bytes.size(), 0xD000u);
    struct Case {
        uint32_t addr;
        std::optional<uint32_t> value;
    };
    const Case cases[] = {
        {0x2000, 0xDAD00000},     // first word of __DATA
        {0x2FFC, 0xDAD00FFC},     // its last four file bytes
        {0x2FFD, std::nullopt},   // one byte into the zero-fill tail
        {0x3000, std::nullopt},   // zero-fill
        {0x3FFC, std::nullopt},
        {0x1FFC, 0},              // last file byte of __TEXT ...
        {0x1FFD, std::nullopt},   // ... and one further, though __DATA holds the rest
        {0x0010, std::nullopt},   // __PAGEZERO
        {0x5000, std::nullopt},   // no segment
        {0x20000, 0},             // __CUT: the segment's file bytes run past the file
        {0x200FC, 0},
        {0x200FD, std::nullopt},
        {0xFFFFFFFC, 0xDAD00FFC}, // __HIGH: offset 0xffc
        {0xFFFFFFFE, std::nullopt},
        {0x00000100, std::nullopt},  // not inside __HIGH, though its 32-bit end wraps past it
        {0x30000, std::nullopt},  // __HOLE decides before __SHADOW
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvx::image_try_read_u32(image, c.addr), c.value) << std::hex << c.addr;
        EXPECT_EQ(qvx::image_bytes_at(image, c.addr, 4).has_value(), c.value.has_value()) << std::hex << c.addr;
    }
    EXPECT_EQ(qvx::image_read_u32(image, 0x2FFC), 0xDAD00FFCu);
    EXPECT_EQ(qvx::image_read_u16(image, 0x2FFE), 0xDAD0u);
    EXPECT_EQ(qvx::image_read_u16(image, 0x2FFC), 0x0FFCu);
}

TEST(ImageRead, AViewPointsIntoTheImage) {
    const qvx::MachoImage image = reader_image();
    auto view = qvx::image_bytes_at(image, 0x2004, 8);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->data(), image.bytes.data() + 0x1004);
    EXPECT_EQ(view->size(), 8u);
    EXPECT_TRUE(qvx::image_bytes_at(image, 0x2000, 0x1000));
    EXPECT_FALSE(qvx::image_bytes_at(image, 0x2000, 0x1001));
    EXPECT_FALSE(qvx::image_bytes_at(image, 0x2004, 0xFFFFFFFF));  // offset + count wraps in 32 bits
}

TEST(ImageReadDeathTest, StoppingReadersNameTheCause) {
    const qvx::MachoImage image = reader_image();
    EXPECT_EXIT(qvx::image_read_u32(image, 0x2FFD), ::testing::ExitedWithCode(1),
                "^address outside the file-backed segments\n$");
    EXPECT_EXIT(qvx::image_read_u16(image, 0x3000), ::testing::ExitedWithCode(1),
                "^address outside the file-backed segments\n$");
    EXPECT_EXIT(qvx::image_read_u16(image, 0x1FFF), ::testing::ExitedWithCode(1),
                "^address outside the file-backed segments\n$");
}

TEST(ImageSectionRange, EndsWithTheFileBytesOfTheSectionsSegment) {
    const qvx::MachoImage image = reader_image();
    struct Case {
        uint32_t addr, size;
        uint64_t end;  // begin is always the section's address
    };
    const Case cases[] = {
        {0x2000, 0x100, 0x2100},             // wholly file-backed
        {0x2000, 0xFFFFFFF0, 0x3000},        // a hostile size: up to __DATA's file bytes
        {0x2800, 0x1000, 0x3000},            // into the zero-fill tail
        {0x3000, 0x100, 0x3000},             // zero-fill only
        {0x1F00, 0x1000, 0x2000},            // never on into the next segment
        {0x20000, 0x1000, 0x20100},          // __CUT: the file ends first
        {0xFFFFF800, 0x1000, 0x100000000},   // __HIGH: up to 4 GiB, no wrap
        {0x5000, 4, 0x5000},                 // in no segment
        {0x30000, 0x10, 0x30000},            // __HOLE decides before __SHADOW
    };
    for (const Case& c : cases) {
        const qvx::AddressRange range = qvx::image_section_range(image, qvx::Section{"__X", "__x", c.addr, c.size, 0});
        EXPECT_EQ(range.begin, c.addr) << std::hex << c.addr;
        EXPECT_EQ(range.end, c.end) << std::hex << c.addr;
    }
}

TEST(ImageReadCstr, EndsAtNulOrAfter4097Bytes) {
    auto run = [](size_t n, char c, std::vector<uint8_t> tail) {
        std::vector<uint8_t> v(n, uint8_t(c));
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    std::map<uint32_t, std::vector<uint8_t>> data;  // file offsets; __STR's addr = file + 0xd000
    data[0x3000] = run(4096, 'a', {0});
    data[0x5000] = run(4097, 'b', {0});
    data[0x7000] = run(4097, 'c', {'d', 0});
    data[0x9000] = run(5000, 'e', {0});
    data[0xD000 - 4097] = run(4097, 'g', {});  // ends with __STR's file bytes
    data[0x4800] = {'k', 0xC3, 0x28, 0xFF, 0};  // invalid UTF-8
    data[0xFFE] = {'h', 'i'};                   // end of __TEXT, on into __DATA
    data[0x1000] = {'j', 'k', 0};
    data[0x1FFC] = {'l', 'l', 'l', 'l'};        // __DATA's last file bytes, then zero-fill
    const qvx::MachoImage image = reader_image(data);

    struct Case {
        uint32_t addr;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {0x10000, std::string(4096, 'a')},
        {0x12000, std::string(4097, 'b')},  // exactly 4097, then NUL
        {0x14000, std::string(4097, 'c')},  // 4097, then a readable byte: cut there
        {0x16000, std::string(4097, 'e')},
        {0x16100, std::string(4097, 'e')},
        {0x1A000 - 4097, std::nullopt},     // the byte after 4097 is not file-backed
        {0x11800, std::string("k\xEF\xBF\xBD(\xEF\xBF\xBD")},
        {0x11900, std::string()},
        {0x1FFE, std::string("hijk")},
        {0x2FFC, std::nullopt},
        {0x0010, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(qvx::image_read_cstr(image, c.addr), c.text) << std::hex << c.addr;
}

}  // namespace
