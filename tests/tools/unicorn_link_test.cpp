// Linked ARM and Thumb code run under Unicorn gives what a native build of
// the same C gives: direct calls between the modes, calls through a table of
// code pointers, imports through stubs (tail calls included), imported data
// through non-lazy pointers, and pc-relative data addressing.
#include <gtest/gtest.h>

#include <string>

#include "linked_image.h"
#include "unicorn_image.h"

extern "C" {
// The native side of each comparison, called directly by the tests with the same arguments as the
// guest code.
int iw_run(int sel, int x);
int iw_arm_tail(int a, int b);
int iw_thumb_tail(int a, int b);
int cx_total(int n);
int cx_inits();
// Defined here because the code under test imports them. Host and guest share them: the guest gets
// a copy of this value and reaches ext_mix through a handler.
int ext_bias = 9;
int ext_mix(int a, int b) { return a * 7 - b; }
}

namespace {

using qvx::testing::ImageMachine;
using qvx::testing::LinkedImage;
using qvx::testing::read_linked_image;

// A guest address for the imported variable, which must stay clear of the image's pages and of the
// machine's stack and slots.
constexpr uint32_t kBiasAddr = 0x70000000;

// image comes before machine so that it is destroyed after it, as the machine keeps a pointer to
// the image. The import handler also refers to this object, so it must not be moved once loaded.
struct Loaded {
    LinkedImage image;
    ImageMachine machine;
    int mix_calls = 0;
};

// A failed ASSERT only leaves this function, so the caller has to check HasFatalFailure before it
// goes on.
void load(Loaded& l, const std::string& name) {
    auto img = read_linked_image(std::string(QVX_FIXTURE_DIR) + "/" + name);
    ASSERT_TRUE(img.ok()) << img.error();
    // Moved to its final place before machine.load, which stores the address; the local img is
    // gone when this function returns.
    l.image = std::move(*img);
    auto st = l.machine.load(l.image);
    ASSERT_TRUE(st.ok()) << st.error();
    // Arguments arrive in r0 and r1 and the result goes back in r0, so arguments 2 and 3 give 2 *
    // 7 - 3 = 11. The counter lets the test show that the guest really came through here.
    l.machine.on_import("_ext_mix", [&l](ImageMachine& m) {
        ++l.mix_calls;
        m.set_reg(0, uint32_t(ext_mix(int(m.reg(0)), int(m.reg(1)))));
    });
    // Imported data takes two steps: the pointer in the image receives kBiasAddr, and the word at
    // that address holds the value 9. The copy is made once, so a later change to ext_bias would
    // not reach the guest.
    ASSERT_TRUE(l.machine.map(kBiasAddr, 4).ok());
    ASSERT_TRUE(l.machine.write32(kBiasAddr, uint32_t(ext_bias)).ok());
    st = l.machine.bind_data("_ext_bias", kBiasAddr);
    ASSERT_TRUE(st.ok()) << st.error();
}

class Interwork : public ::testing::TestWithParam<const char*> {};

TEST_P(Interwork, MatchesNativeBuild) {
    Loaded l;
    load(l, GetParam());
    if (HasFatalFailure()) return;
    // call() picks the starting mode from bit 0, so the ARM function must have an even address and
    // the Thumb one an odd address.
    EXPECT_EQ(l.image.symbol("_iw_arm") & 1, 0u);
    EXPECT_EQ(l.image.symbol("_iw_thumb") & 1, 1u);
    struct Case { int sel, x; };
    // Negative inputs travel as their 32-bit pattern: -5 becomes 0xFFFFFFFB in r1, and the result
    // is turned back to int before it is compared.
    const Case cases[] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {0, 7}, {1, 9}, {0, 30}, {1, 100}, {1, -5}, {0, 13}, {1, 4}};
    for (const auto& c : cases) {
        auto r = l.machine.call(l.image.symbol("_iw_run"), {uint32_t(c.sel), uint32_t(c.x)});
        ASSERT_TRUE(r.ok()) << "iw_run(" << c.sel << ", " << c.x << "): " << r.error();
        EXPECT_EQ(int(*r), iw_run(c.sel, c.x)) << "iw_run(" << c.sel << ", " << c.x << ")";
    }
    // Equal results alone would not prove that any of the calls used the import.
    EXPECT_GT(l.mix_calls, 0);
    // In a tail call lr still holds kReturn when the slot is reached, so the slot's return ends
    // the run without going back through the calling function.
    const int pairs[][2] = {{3, 4}, {-2, 7}, {100, 1}};
    for (const auto& p : pairs) {
        // Tail calls: an ARM b to the ARM stub and a Thumb b.w to the Thumb stub.
        auto a = l.machine.call(l.image.symbol("_iw_arm_tail"), {uint32_t(p[0]), uint32_t(p[1])});
        ASSERT_TRUE(a.ok()) << a.error();
        EXPECT_EQ(int(*a), iw_arm_tail(p[0], p[1]));
        auto t = l.machine.call(l.image.symbol("_iw_thumb_tail"), {uint32_t(p[0]), uint32_t(p[1])});
        ASSERT_TRUE(t.ok()) << t.error();
        EXPECT_EQ(int(*t), iw_thumb_tail(p[0], p[1]));
    }
}

std::string image_label(const ::testing::TestParamInfo<const char*>& info) {
    // In the same order as the Values list below, and it needs one label for each entry there,
    // since the index is not checked. File names can't serve as labels because gtest doesn't allow
    // dots in test names.
    static const char* const names[] = {"Executable", "Dylib", "LiteralPools", "NoPic", "AbsoluteStubs"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Images, Interwork,
                         ::testing::Values("toolchain_interwork", "toolchain_interwork.dylib",
                                           "toolchain_interwork_nomovt", "toolchain_interwork_static",
                                           "toolchain_interwork_nopie"),
                         image_label);

// An executable and the library it imports from, bound to each other as the
// loader binds them: calls cross images through stubs and lazy pointers.
TEST(TwoImages, ImportsBindToTheOtherImagesExports) {
    auto exe = read_linked_image(std::string(QVX_FIXTURE_DIR) + "/toolchain_interwork_client");
    auto lib = read_linked_image(std::string(QVX_FIXTURE_DIR) + "/toolchain_provider.dylib");
    ASSERT_TRUE(exe.ok()) << exe.error();
    ASSERT_TRUE(lib.ok()) << lib.error();
    // Declared after both images, so it is destroyed before them.
    ImageMachine m;
    ASSERT_TRUE(m.load(*exe).ok());
    ASSERT_TRUE(m.load(*lib).ok());
    // Both images must be loaded by now, as only loaded ones are searched. No handler is set in
    // this test, so an import left unbound fails the call that reaches it.
    ASSERT_TRUE(m.bind_between_images().ok());
    EXPECT_EQ(exe->pointers_for("_ext_mix").size(), 1u);
    // The low bit of x serves as the selector, so 1 and 9 run with 1, and 2 and 30 with 0.
    for (int x : {1, 2, 9, 30}) {
        auto r = m.call(exe->symbol("_iw_run"), {uint32_t(x & 1), uint32_t(x)});
        ASSERT_TRUE(r.ok()) << r.error();
        // The expected value uses the ext_mix and ext_bias defined above, so the library's own
        // versions have to behave the same.
        EXPECT_EQ(int(*r), iw_run(x & 1, x)) << x;
    }
    auto t = m.call(exe->symbol("_iw_thumb_tail"), {6, 7});
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(int(*t), iw_thumb_tail(6, 7));
}

// C++: vtables reached through rebased pointers, one kept copy of each weak
// inline function, and the static initialisers run from __mod_init_func.
TEST(Cxx, MatchesNativeBuild) {
    auto img = read_linked_image(std::string(QVX_FIXTURE_DIR) + "/toolchain_cxx");
    ASSERT_TRUE(img.ok()) << img.error();
    ImageMachine m;
    ASSERT_TRUE(m.load(*img).ok());
    constexpr uint32_t kGuard = 0x70000000;
    ASSERT_TRUE(m.map(kGuard, 4).ok());
    ASSERT_TRUE(m.write32(kGuard, 0x5eed1234).ok());
    // bind_data fails for a name that no pointer imports, so the guard is bound only in an image
    // that uses it.
    if (!img->pointers_for("___stack_chk_guard").empty()) {
        ASSERT_TRUE(m.bind_data("___stack_chk_guard", kGuard).ok());
    }
    // Without this an image with no initialisers would skip the loop and go on untested.
    ASSERT_FALSE(img->init_functions.empty());
    // Run in file order and before the other calls, as a loader would do it. The pointers can be
    // called as read because the image is mapped at the address it was linked for.
    for (uint32_t init : img->init_functions) {
        auto r = m.call(init, {});
        ASSERT_TRUE(r.ok()) << r.error();
    }
    auto inits = m.call(img->symbol("_cx_inits"), {});
    ASSERT_TRUE(inits.ok()) << inits.error();
    // The native initialisers have already run by the time a test starts, so both sides are
    // compared after start-up.
    EXPECT_EQ(int(*inits), cx_inits());
    for (int n : {0, 1, 2, 5}) {
        auto r = m.call(img->symbol("_cx_total"), {uint32_t(n)});
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(int(*r), cx_total(n)) << "cx_total(" << n << ")";
    }
}

TEST(ImageMachine, UnboundImportFailsTheCallByName) {
    auto img = read_linked_image(std::string(QVX_FIXTURE_DIR) + "/toolchain_interwork");
    ASSERT_TRUE(img.ok()) << img.error();
    ImageMachine m;
    ASSERT_TRUE(m.load(*img).ok());
    // No handler was set, so the import pointer still leads to the slot that load() gave it.
    auto r = m.call(img->symbol("_iw_thumb_tail"), {2, 3});
    ASSERT_FALSE(r.ok());
    // Searched for rather than compared whole, because call() adds the pc to the message.
    EXPECT_NE(r.error().find("call to unbound import _ext_mix"), std::string::npos) << r.error();
}

TEST(LinkedImage, ReadErrorsNameTheFile) {
    const std::string missing = std::string(QVX_FIXTURE_DIR) + "/no-such-image";
    auto r = read_linked_image(missing);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(missing + ": ", 0), 0u) << r.error();
    // A file that opens but is not an image, to reach the format check where the absent file above
    // stops at opening.
    const std::string source = std::string(QVX_SOURCE_DIR) + "/tests/fixtures/toolchain/interwork.c";
    auto s = read_linked_image(source);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), source + ": not a 32-bit Mach-O file");
}

}  // namespace
