// Objective-C method lists on hand-laid images: the layouts of the 32-bit
// runtime, and lists whose fields are corrupt.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discover/objc_methods.h"
#include "synthetic_image.h"

namespace qvx {
namespace {

using testing::SyntheticImage;

struct Method {
    std::string selector;
    uint32_t imp;
};

// Lays out classes the way the compiler does: class object, read-only data,
// method list with its entries, selector strings.
class ObjcLayout {
public:
    ObjcLayout() : img_(0x1000, 0x5000, 0x7000) { img_.text(0x1000, 0x1000); }

    SyntheticImage& image() { return img_; }

    uint32_t string(const std::string& text) {
        uint32_t at = next_string_;
        img_.cstr(at, text);
        next_string_ += static_cast<uint32_t>(text.size()) + 1;
        return at;
    }

    // A method list at `at`; answers the address of its first entry.
    uint32_t method_list(uint32_t at, uint32_t entsize_flags, uint32_t count, const std::vector<Method>& methods,
                         uint32_t stride = 12) {
        img_.word(at, entsize_flags).word(at + 4, count);
        for (size_t i = 0; i < methods.size(); ++i) {
            uint32_t e = at + 8 + static_cast<uint32_t>(i) * stride;
            img_.word(e, string(methods[i].selector)).word(e + 4, 0).word(e + 8, methods[i].imp);
        }
        return at + 8;
    }

    // A class object at `at` with read-only data at `ro`.
    void class_object(uint32_t at, uint32_t isa, uint32_t ro, uint32_t name_ptr, uint32_t methods,
                      uint32_t data_flags = 0) {
        img_.word(at, isa).word(at + 16, ro | data_flags);
        img_.word(ro + 16, name_ptr).word(ro + 20, methods);
    }

private:
    SyntheticImage img_;
    uint32_t next_string_ = 0x4800;
};

void expect_methods(const std::vector<ObjcMethodRecord>& found, const std::vector<ObjcMethodRecord>& expected) {
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(found[i].name, expected[i].name) << i;
        EXPECT_EQ(found[i].imp, expected[i].imp) << expected[i].name;
        EXPECT_EQ(found[i].thumb, expected[i].thumb) << expected[i].name;
    }
}

TEST(FindObjcMethods, ClassAndMetaclassMethodsSortedByImp) {
    ObjcLayout objc;
    uint32_t player = objc.string("Player");
    objc.image().section("__DATA", "__objc_classlist", 0x3000, 8).word(0x3000, 0x3100).word(0x3004, 0x3180);
    objc.image().section("__DATA", "__objc_const", 0x3200, 0x300);
    // The low bits of the data word are runtime flags; entsize 15 is 12.
    objc.class_object(0x3100, 0x3140, 0x3200, player, 0x3300, 3);
    objc.method_list(0x3300, 15, 3, {{"score", 0x1101}, {"lives", 0x1021}, {"livesLeft", 0x1021}});
    objc.class_object(0x3140, 0, 0x3240, player, 0x3340);
    objc.method_list(0x3340, 12, 1, {{"maxPlayers", 0x1050}});
    // A class without methods, whose metaclass lies outside the image.
    objc.class_object(0x3180, 0x9000000, 0x3280, objc.string("Empty"), 0);

    ObjcMethodList list = find_objc_methods(objc.image().build());
    EXPECT_EQ(list.classes, 2u);
    expect_methods(list.methods, {
                                     {"-[Player lives]", 0x1020, true},
                                     {"-[Player livesLeft]", 0x1020, true},
                                     {"+[Player maxPlayers]", 0x1050, false},
                                     {"-[Player score]", 0x1100, true},
                                 });
}

TEST(FindObjcMethods, ClassListEntries) {
    // No class list: nothing, and no classes counted.
    ObjcLayout none;
    none.image().section("__DATA", "__objc_data", 0x3000, 8);
    ObjcMethodList empty = find_objc_methods(none.image().build());
    EXPECT_TRUE(empty.methods.empty());
    EXPECT_EQ(empty.classes, 0u);

    // Entries in the zero-fill tail are not counted.
    ObjcLayout objc;
    objc.image().section("__DATA", "__objc_classlist", 0x5ff8, 0x13).word(0x5ff8, 0x3100).word(0x5ffc, 0x3100);
    objc.class_object(0x3100, 0x3100, 0x3200, objc.string("Loop"), 0x3300);
    objc.method_list(0x3300, 12, 1, {{"run", 0x1200}});
    ObjcMethodList list = find_objc_methods(objc.image().build());
    EXPECT_EQ(list.classes, 2u);
    // The class is its own metaclass here, so each entry gives the method twice.
    expect_methods(list.methods, {{"-[Loop run]", 0x1200, false},
                                  {"+[Loop run]", 0x1200, false},
                                  {"-[Loop run]", 0x1200, false},
                                  {"+[Loop run]", 0x1200, false}});
}

TEST(CollectClassMethods, BrokenListsKeepWhatCameBefore) {
    struct Case {
        const char* what;
        uint32_t entsize_flags;
        uint32_t count;
        uint32_t stride;
        uint32_t section_size;
        size_t bad_selector;  // entry whose selector points outside, or none
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"third selector outside", 12, 4, 12, 0x100, 2, {"a", "b"}},
        {"larger entries", 0x19, 3, 24, 0x100, 99, {"a", "b", "c"}},
        {"entries too small", 8, 3, 8, 0x100, 99, {}},
        {"count zero", 12, 0, 12, 0x100, 99, {}},
        // The list's section holds four entries; a huge count stops there
        // although the bytes after it look like entries too.
        {"count past its section", 12, 0xffffffff, 12, 8 + 4 * 12, 99, {"a", "b", "c", "d"}},
    };
    for (const Case& c : cases) {
        ObjcLayout objc;
        objc.image().section("__DATA", "__objc_const", 0x3300, c.section_size);
        objc.class_object(0x3100, 0, 0x3200, objc.string("K"), 0x3300);
        std::vector<Method> methods;
        for (char n = 'a'; n <= 'f'; ++n) methods.push_back({std::string(1, n), 0x1100 + 4 * uint32_t(n - 'a')});
        uint32_t first = objc.method_list(0x3300, c.entsize_flags, c.count, methods, c.stride);
        if (c.bad_selector < methods.size()) objc.image().word(first + 12 * c.bad_selector, 0x9000000);

        std::vector<ObjcMethodRecord> list = {{"-[Earlier x]", 0x1000, false}};
        collect_class_methods(objc.image().build(), 0x3100, '-', list);
        std::vector<std::string> selectors;
        for (size_t i = 1; i < list.size(); ++i) selectors.push_back(list[i].name.substr(4, list[i].name.size() - 5));
        EXPECT_EQ(list.front().name, "-[Earlier x]") << c.what;
        EXPECT_EQ(selectors, c.expected) << c.what;
    }
}

TEST(CollectClassMethods, UnreadableClassDataAddsNothing) {
    ObjcLayout objc;
    objc.method_list(0x3300, 12, 1, {{"a", 0x1101}});
    objc.class_object(0x3100, 0, 0x3200, 0x9000000, 0x3300);  // name outside
    objc.image().word(0x3140, 0).word(0x3150, 0x6800);        // data in zero fill
    MachoImage image = objc.image().build();
    std::vector<ObjcMethodRecord> list;
    collect_class_methods(image, 0x3100, '-', list);
    collect_class_methods(image, 0x3140, '+', list);
    collect_class_methods(image, 0x9000000, '-', list);
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace qvx
