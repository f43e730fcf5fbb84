// The game's Objective-C metadata, loaded and bound as qvx-run does it, on
// clang-14 images (Thumb and ARM) checked against llvm-objdump, and on odd
// lists written into guest memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "host/guest_call.h"
#include "host/images.h"
#include "ipa/open_image.h"
#include "objc/host_objects.h"
#include "objc/objc_runtime.h"
#include "objc_machine.h"
#include "test_support.h"

namespace {

using ::testing::UnorderedElementsAre;
using objc_test::MachineTest;

// (class name, class method?) -> selector name -> IMP.
using MethodNames = std::map<std::pair<std::string, bool>, std::map<std::string, uint32_t>>;

struct Oracle {
    std::map<std::string, uint32_t> classes;         // name -> class record
    std::map<std::string, uint32_t> instance_sizes;  // name -> instanceSize
    MethodNames methods;                             // classes first, then categories in order
};

// What llvm-objdump prints of the class list and the category list.
Oracle read_oracle(const std::string& path) {
    const std::string text = qvx::testing::command_output("llvm-objdump-14 --macho --objc-meta-data '" + path + "'");
    const std::regex class_line(R"(^[0-9a-f]{8} 0x([0-9a-f]+) _OBJC_CLASS_\$_(\S+)$)");
    const std::regex category_line(R"(^[0-9a-f]{8} 0x[0-9a-f]+ __OBJC_\$_CATEGORY_(\w+)_\$_\w+$)");
    const std::regex method_name(R"(^\t\t      name 0x[0-9a-f]+ (\S+)$)");
    const std::regex method_imp(R"(^\t\t       imp 0x([0-9a-f]+)( .*)?$)");
    const std::regex instance_size(R"(^ +instanceSize (\d+)$)");
    Oracle oracle;
    enum { Other, ClassList, CategoryList } section = Other;
    std::string owner, selector;
    bool meta = false, collecting = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (line.starts_with("Contents of ")) {
            section = line.find("__objc_classlist") != std::string::npos  ? ClassList
                      : line.find("__objc_catlist") != std::string::npos ? CategoryList
                                                                          : Other;
            collecting = false;
        } else if (section == ClassList && std::regex_match(line, m, class_line)) {
            owner = m[2];
            oracle.classes[owner] = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
            meta = false;
            collecting = true;
        } else if (section == ClassList && line == "Meta Class") {
            meta = true;
        } else if (section == ClassList && !meta && std::regex_match(line, m, instance_size)) {
            oracle.instance_sizes.try_emplace(owner, std::stoul(m[1]));
        } else if (section == CategoryList && std::regex_match(line, m, category_line)) {
            owner = m[1];
            collecting = false;  // the class record printed inline is not the category's
        } else if (section == CategoryList && line.starts_with("   instanceMethods")) {
            meta = false;
            collecting = true;
        } else if (section == CategoryList && line.starts_with("      classMethods")) {
            meta = true;
            collecting = true;
        } else if (collecting && std::regex_match(line, m, method_name)) {
            selector = m[1];
        } else if (collecting && std::regex_match(line, m, method_imp)) {
            oracle.methods[{owner, meta}][selector] = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
        }
    }
    return oracle;
}

class Metadata : public MachineTest, public ::testing::WithParamInterface<const char*> {
protected:
    void load(const std::string& path) {
        auto image = qvx::open_image(path, std::nullopt);
        ASSERT_TRUE(image.ok()) << image.error();
        ASSERT_TRUE(qvx::copy_segments(machine.mem, *image, path).ok());
        images.push_back({"game", std::move(*image)});
        qvx::bind_imports(machine, images);
    }
    // The runtime's methods by class name.
    MethodNames method_names() const {
        std::map<uint32_t, std::pair<std::string, bool>> owners;
        for (const auto& [name, cls] : machine.objc.classes) {
            owners[cls] = {name, false};
            owners[word(cls)] = {name, true};
        }
        MethodNames names;
        for (const auto& [cls, table] : machine.objc.methods)
            for (const auto& [sel, imp] : table) names[owners.at(cls)][machine.objc.name_by_sel.at(sel)] = imp;
        return names;
    }
    std::vector<qvx::LoadedImage> images;
};

TEST_P(Metadata, EveryClassMethodAndSelectorAsTheOracleListsThem) {
    const std::string path = std::string(QVX_FIXTURE_DIR) + "/" + GetParam();
    const Oracle oracle = read_oracle(path);
    ASSERT_EQ(oracle.classes.size(), 2u);
    load(path);
    const qvx::ObjcRuntime& rt = machine.objc;

    EXPECT_EQ(rt.game_class_count, 2u);
    for (const auto& [name, cls] : oracle.classes) {
        ASSERT_TRUE(rt.classes.contains(name)) << name;
        EXPECT_EQ(rt.classes.at(name), cls) << name;
        EXPECT_FALSE(rt.class_info.contains(cls)) << name;  // game classes are not Apple classes
        EXPECT_EQ(qvx::class_instance_size(machine, cls), oracle.instance_sizes.at(name)) << name;
    }
    // Categories after classes: the override's IMPs replace the class's own.
    MethodNames expected = oracle.methods;
    EXPECT_EQ(method_names(), expected);
    EXPECT_EQ(expected.at({"Counter", false}).size(), 3u);
    EXPECT_EQ(expected.at({"Counter", true}).size(), 2u);
    EXPECT_TRUE(expected.contains({"NSObject", false}));
    EXPECT_TRUE(rt.class_info.contains(rt.classes.at("NSObject")));
    EXPECT_FALSE(expected.contains({"FastCounter", true}));  // no class methods, no entry
    // Thumb IMPs keep their bit.
    const bool thumb = std::string(GetParam()).find("_arm") == std::string::npos;
    EXPECT_EQ(expected.at({"Counter", false}).at("count") & 1, thumb ? 1u : 0u);

    // Every selector reference holds the one selector of its name; the first
    // registration of a name was the reference's own string.
    const qvx::Section* refs = qvx::image_find_section(images[0].image, "__DATA", "__objc_selrefs");
    ASSERT_NE(refs, nullptr);
    std::set<std::string> referenced;
    for (uint32_t slot = refs->addr; slot < refs->addr + refs->size; slot += 4) {
        const uint32_t original = qvx::image_read_u32(images[0].image, slot);
        const std::string name = *qvx::image_read_cstr(images[0].image, original);
        referenced.insert(name);
        EXPECT_EQ(word(slot), rt.sel_by_name.at(name)) << name;
        EXPECT_EQ(rt.name_by_sel.at(word(slot)), name);
    }
    EXPECT_TRUE(referenced.contains("gameTag"));
    EXPECT_FALSE(referenced.contains("gameFactory"));
    EXPECT_EQ(qvx::guest_cstr(machine, rt.sel_by_name.at("gameFactory")), "gameFactory");
    EXPECT_LT(rt.sel_by_name.at("gameFactory"), 0x10000u);  // the method list's own string
    EXPECT_EQ(rt.sel_by_name.size(), rt.name_by_sel.size());

    // The string literals read back as their text.
    const qvx::Section* strings = qvx::image_find_section(images[0].image, "__DATA", "__cfstring");
    ASSERT_NE(strings, nullptr);
    ASSERT_NE(rt.constant_string_class, 0u);
    std::vector<std::string> texts;
    for (uint32_t at = strings->addr; at < strings->addr + strings->size; at += 16)
        texts.push_back(qvx::nsstring_to_string(machine, at).value_or("<none>"));
    EXPECT_THAT(texts, UnorderedElementsAre("plain text", "caf\xC3\xA9 \xE2\x98\xBA \xF0\x9F\x98\x80", ""));
}

INSTANTIATE_TEST_SUITE_P(ThumbAndArm, Metadata, ::testing::Values("objc_metadata", "objc_metadata_arm"));

// Lists written by hand: a zero class entry, two classes of one name, a
// category with cls 0, flag bits in the entry size, no category list.
class OddLists : public MachineTest {
protected:
    // A class (and its metaclass) at `at` named name with one method list each.
    uint32_t put_class(uint32_t at, const std::string& name, uint32_t methods, uint32_t class_methods) {
        const uint32_t meta = at + 0x20, ro = at + 0x40, meta_ro = at + 0x80, name_at = at + 0xC0;
        put_word(at, meta);
        put_word(at + 16, ro | 3);  // flag bits in the data pointer are cleared
        put_word(meta + 16, meta_ro);
        put_word(meta_ro, 1);
        put_word(ro + 8, 24);
        put_word(ro + 16, put_cstr(name_at, name));
        put_word(meta_ro + 16, name_at);
        put_word(ro + 20, methods);
        put_word(meta_ro + 20, class_methods);
        return at;
    }
    // A method list with entry size and flags, of (name, IMP) pairs.
    uint32_t put_methods(uint32_t at, uint32_t entsize_and_flags,
                         const std::vector<std::pair<std::string, uint32_t>>& entries) {
        const uint32_t entsize = entsize_and_flags & ~3u;
        put_word(at, entsize_and_flags);
        put_word(at + 4, static_cast<uint32_t>(entries.size()));
        uint32_t name_at = at + 8 + entsize * static_cast<uint32_t>(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const uint32_t entry = at + 8 + entsize * static_cast<uint32_t>(i);
            put_word(entry, put_cstr(name_at, entries[i].first));
            put_word(entry + 8, entries[i].second);
            name_at += static_cast<uint32_t>(entries[i].first.size()) + 1;
        }
        return at;
    }
    // An image whose lists lie in one data segment with file bytes from
    // `begin` up to `end` (the words themselves live in guest memory).
    static qvx::MachoImage image_with_data(uint32_t begin, uint32_t end) {
        qvx::MachoImage image;
        image.bytes.resize(end - begin);
        image.segments = {{begin, end - begin, 0, end - begin}};
        return image;
    }
    qvx::Section section(const char* name, uint32_t addr, const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) put_word(addr + 4 * static_cast<uint32_t>(i), words[i]);
        return {"__DATA", name, addr, static_cast<uint32_t>(words.size() * 4), 0};
    }
    std::map<std::string, uint32_t> methods_of(uint32_t cls) const {
        std::map<std::string, uint32_t> named;
        if (auto it = machine.objc.methods.find(cls); it != machine.objc.methods.end())
            for (const auto& [sel, imp] : it->second) named[machine.objc.name_by_sel.at(sel)] = imp;
        return named;
    }
};

TEST_F(OddLists, ZeroEntriesDuplicatesAndCategoriesWithoutAClass) {
    using M = std::map<std::string, uint32_t>;
    const uint32_t first = put_class(0x10000, "Twin", put_methods(0x11000, 12, {{"a", 0x2001}}), 0);
    // Entry size 16 with both flag bits: entries 16 bytes apart, a later one replacing an earlier.
    const uint32_t second =
        put_class(0x12000, "Twin", put_methods(0x13000, 16 | 3, {{"b", 0x2101}, {"c", 0x2200}, {"b", 0x2301}}),
                  put_methods(0x13800, 12, {}));
    const uint32_t apple = qvx::class_by_name(machine, "UIView");
    put_word(0x15000, 0);  // a category with cls 0
    put_word(0x15004, 0);
    put_word(0x15008, put_methods(0x15100, 12, {{"lost", 0x2401}}));
    put_word(0x15020, 0);  // a category on an Apple class
    put_word(0x15024, apple);
    put_word(0x15028, put_methods(0x15200, 12, {{"layoutSubviews", 0x2501}}));
    put_word(0x1502C, put_methods(0x15300, 12, {{"layerClass", 0x2601}}));
    put_cstr(0x16000, "b");

    qvx::MachoImage image = image_with_data(0x14000, 0x15000);
    image.sections = {section("__objc_selrefs", 0x14000, {0x16000, 0x16000}),
                      section("__objc_classlist", 0x14100, {first, 0, second}),
                      section("__objc_catlist", 0x14200, {0x15000, 0x15020})};
    image.sections[0].size = 10;  // a part word is not a reference
    put_word(0x14008, 0x16000);
    qvx::load_objc_metadata(machine, image);

    const qvx::ObjcRuntime& rt = machine.objc;
    EXPECT_EQ(rt.game_class_count, 3u);
    EXPECT_EQ(rt.classes.at("Twin"), second);
    EXPECT_FALSE(rt.classes.contains("nil"));
    EXPECT_NE(qvx::class_by_name(machine, "nil"), 0u);
    EXPECT_EQ(methods_of(first), (M{{"a", 0x2001}}));
    EXPECT_EQ(methods_of(second), (M{{"b", 0x2301}, {"c", 0x2200}}));
    EXPECT_FALSE(rt.methods.contains(word(second)));  // an empty class-method list
    EXPECT_EQ(methods_of(apple), (M{{"layoutSubviews", 0x2501}}));
    EXPECT_EQ(methods_of(word(apple)), (M{{"layerClass", 0x2601}}));
    EXPECT_FALSE(rt.sel_by_name.contains("lost"));
    // The reference came first, so its string is the selector of "b".
    EXPECT_EQ(rt.sel_by_name.at("b"), 0x16000u);
    EXPECT_EQ(word(0x14008), 0x16000u);
}

TEST_F(OddLists, ImagesWithoutSomeSections) {
    put_cstr(0x16000, "onlyReferenced");
    qvx::MachoImage image = image_with_data(0x14000, 0x15000);
    image.sections = {section("__objc_selrefs", 0x14000, {0x16000}),
                      section("__objc_classlist", 0x14100, {put_class(0x10000, "Lone", 0, 0)})};
    qvx::load_objc_metadata(machine, image);
    EXPECT_EQ(machine.objc.classes.at("Lone"), 0x10000u);
    EXPECT_TRUE(machine.objc.methods.empty());
    EXPECT_EQ(machine.objc.sel_by_name.at("onlyReferenced"), 0x16000u);

    qvx::load_objc_metadata(machine, qvx::MachoImage{});
    EXPECT_EQ(machine.objc.game_class_count, 1u);
}

// A list's stated size is the file's word: one claiming about 4 GiB is
// walked only over the file bytes of its segment, here two entries.
TEST_F(OddLists, AListClaimingFourGiBEndsWithItsFileBytes) {
    qvx::MachoImage image = image_with_data(0x14100, 0x14108);
    image.sections = {section("__objc_classlist", 0x14100, {put_class(0x10000, "Near", 0, 0), 0})};
    image.sections[0].size = 0xFFFFFFF0;
    put_word(0x14108, put_class(0x11000, "Far", 0, 0));  // in memory, but past the file's bytes
    qvx::load_objc_metadata(machine, image);
    EXPECT_EQ(machine.objc.game_class_count, 2u);
    EXPECT_TRUE(machine.objc.classes.contains("Near"));
    EXPECT_FALSE(machine.objc.classes.contains("Far"));
}

}  // namespace
