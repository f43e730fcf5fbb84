// Image loading and import binding on images made in memory: segment copies
// and their refusals, the export and helper maps, both binding passes with
// each rule, addends, and the counts of the "linked" line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/guest_access.h"
#include "host/images.h"
#include "host/os_dispatch.h"
#include "host_fixture.h"

namespace {

using host_test::HostTest;
using ::testing::HasSubstr;
using qvx::DATA_SYMBOL_BASE;
using qvx::LoadedImage;
using qvx::MachoImage;
using qvx::read_guest_u32;

TEST(ImageLoading, LoadAddressIsTheFirstSegmentWithFileContents) {
    MachoImage image;
    image.segments = {{0, 0x1000, 0, 0}, {0x1000, 0x2000, 0, 0x1800}, {0x4000, 0x1000, 0x2000, 0x100}};
    EXPECT_EQ(qvx::image_load_address(image), 0x1000u);
    image.segments = {{0, 0x1000, 0, 0}};
    EXPECT_EQ(qvx::image_load_address(image), 0u);
}

TEST_F(HostTest, SegmentsAreCheckedBeforeAnyIsCopied) {
    MachoImage image;
    image.bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    image.segments = {{0x1000, 0x1000, 0, 8}, {0x3000, 0x1000, 0, 0}};
    ASSERT_TRUE(qvx::copy_segments(machine.mem, image, "good.dylib").ok());
    EXPECT_EQ(read_guest_u32(machine.mem, 0x1004), 0x08070605u);
    EXPECT_EQ(read_guest_u32(machine.mem, 0x1008), 0u);  // vmsize beyond filesize stays zero

    struct Bad {
        qvx::Segment segment;
        std::string message;
    };
    const std::vector<Bad> bad = {
        {{0x2000, 0x1000, 12, 8}, "lies outside the file of 16 bytes"},
        {{0x2000, 0x1000, 0xFFFFFFF8u, 16}, "lies outside the file of 16 bytes"},
        {{0xFFFFFFF8u, 0x10, 0, 16}, "passes the top of the 4 GiB guest space"},
    };
    for (const Bad& b : bad) {
        image.segments = {{0x6000, 0x1000, 0, 4}, b.segment};
        qvx::Status copied = qvx::copy_segments(machine.mem, image, "broken.dylib");
        ASSERT_FALSE(copied.ok());
        EXPECT_TRUE(copied.error().starts_with("broken.dylib: the segment at ")) << copied.error();
        EXPECT_THAT(copied.error(), HasSubstr(b.message));
        EXPECT_EQ(read_guest_u32(machine.mem, 0x6000), 0u);  // the good segment was not copied either
    }
}

TEST(ImageLoading, StubRecords) {
    const std::vector<qvx::ImportRecord> imports = {
        {"0x3000", "stub", "_a"}, {"0x0x3004", "stub", "_b"}, {"0x+300C", "stub", "_c"},
        {"0x3010", "lazy_ptr", "_d"}, {"0x", "stub", "_e"}, {"0x30g0", "stub", "_f"}, {"0x100000000", "stub", "_g"},
    };
    using P = std::pair<uint32_t, std::string>;
    EXPECT_THAT(qvx::stub_records(imports), ::testing::ElementsAre(P{0x3000, "_a"}, P{0x3004, "_b"}, P{0x300C, "_c"}));
}

// The game at 0x1000 and a library at 0x800000.
class Binding : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        MachoImage& game = images.emplace_back(LoadedImage{"game.ipa", {}}).image;
        game.code_symbols = {{"_shared", 0x1000, true}};
        game.exports = {{"_shared", 0x1000}};
        game.imports = {{"0x3000", "stub", "___udivsi3"}, {"0x3004", "stub", "_shared"},
                        {"0x3008", "stub", "_glClear"},   {"0x30zz", "stub", "_broken"},
                        {"0x300c", "stub", "_lib_only"},  {"0x5018", "lazy_ptr", "_glClear"}};
        game.bind_names = {{0x5000, "_OBJC_CLASS_$_UIView"},
                           {0x5004, "_OBJC_METACLASS_$_UIView"},
                           {0x5008, "___CFConstantStringClassReference"},
                           {0x500c, "_kSomeData"},
                           {0x5010, "_"},
                           {0x5014, "_memcpy"},
                           {0x5018, "_glClear"},
                           {0x501c, "_shared"}};
        MachoImage& lib = images.emplace_back(LoadedImage{"lib.dylib", {}}).image;
        lib.code_symbols = {{"___udivsi3", 0x800000, true}, {"_lib_only", 0x800200, false}};
        lib.exports = {{"___udivsi3", 0x800001}, {"_shared", 0x800100}, {"_lib_only", 0x800200}};
        lib.bind_names = {{0x806008, "_lib_only"}, {0x806000, "_glClear"}, {0x806004, "_kSomeData"}};
        lib.bind_addends = {{0x806008, 8}};
    }

    qvx::LinkCounts bind() {
        testing::internal::CaptureStdout();
        qvx::LinkCounts counts = qvx::bind_imports(machine, images);
        linked = testing::internal::GetCapturedStdout();
        return counts;
    }
    uint32_t id(const std::string& name) { return qvx::os_function_id(machine, name); }
    uint32_t word(uint32_t addr) { return read_guest_u32(machine.mem, addr); }

    std::vector<LoadedImage> images;
    std::string linked;
};

TEST_F(Binding, StubsGoToExportsOrOsFunctions) {
    bind();
    auto target = [&](uint32_t stub) { return machine.stub_map.at(stub); };
    // A helper is the host's even when a library exports it; the game's export wins over the library's.
    EXPECT_TRUE(target(0x3000).native);
    EXPECT_EQ(target(0x3000).value, id("__udivsi3"));
    EXPECT_FALSE(target(0x3004).native);
    EXPECT_EQ(target(0x3004).value, 0x1001u);
    EXPECT_TRUE(target(0x3008).native);
    EXPECT_EQ(machine.os_function_names[target(0x3008).value], "glClear");
    EXPECT_FALSE(target(0x300c).native);
    EXPECT_EQ(target(0x300c).value, 0x800200u);
    EXPECT_EQ(machine.stub_map.size(), 4u);  // the unreadable stub address is skipped
    // The library's own copy of the helper runs the host's version too.
    EXPECT_EQ(machine.helper_map.at(0x800000), id("__udivsi3"));
}

TEST_F(Binding, BoundPointersByRule) {
    const qvx::LinkCounts counts = bind();
    const uint32_t view = qvx::class_by_name(machine, "UIView");
    EXPECT_EQ(word(0x5000), view);
    EXPECT_EQ(word(0x5004), read_guest_u32(machine.mem, view));  // the metaclass
    EXPECT_EQ(word(0x5008), qvx::class_by_name(machine, "__NSCFConstantString"));
    EXPECT_EQ(machine.objc.constant_string_class, word(0x5008));
    EXPECT_EQ(word(0x5014), qvx::os_function_address(id("memcpy")));
    EXPECT_EQ(word(0x5018), qvx::os_function_address(id("glClear")));  // a stub of this image has the name
    EXPECT_EQ(word(0x501c), 0x1001u);
    // Data symbols in order of first binding, shared between images; "_" is the empty name.
    EXPECT_THAT(machine.data_symbol_names, ::testing::ElementsAre("kSomeData", "", "glClear"));
    EXPECT_EQ(word(0x500c), DATA_SYMBOL_BASE);
    EXPECT_EQ(word(0x806004), DATA_SYMBOL_BASE);
    EXPECT_EQ(word(0x5010), DATA_SYMBOL_BASE + 256);
    EXPECT_EQ(word(0x806000), DATA_SYMBOL_BASE + 512);  // no stub of its own: a data symbol there
    EXPECT_EQ(word(0x806008), 0x800208u);                // export plus addend
    EXPECT_EQ(counts.library_exports, 2u + 2u);
    EXPECT_EQ(counts.os_functions, 2u + 2u);
    EXPECT_EQ(counts.apple_classes, 3u);
    EXPECT_EQ(counts.data_slots, 4u);
    EXPECT_EQ(linked, "linked: 4 to library exports, 4 to OS functions, 3 to Apple classes, 4 to 3 OS data symbols\n");
}

TEST_F(Binding, GameOnlyStillLinksItsOwnImports) {
    images.resize(1);
    images[0].image.exports.clear();
    bind();
    EXPECT_TRUE(machine.stub_map.at(0x3004).native);
    EXPECT_THAT(linked, HasSubstr("linked: 0 to library exports, 7 to OS functions"));
}

}  // namespace
