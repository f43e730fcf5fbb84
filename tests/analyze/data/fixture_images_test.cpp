// Vtables, classes, data code pointers and Objective-C methods of images that
// clang-14 compiled and our linker linked, checked against llvm-nm,
// llvm-objdump and c++filt.
#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "discover/classes.h"
#include "discover/data_pointers.h"
#include "discover/objc_methods.h"
#include "discover/vtables.h"
#include "macho/macho_image.h"
#include "oracle.h"

namespace qvx {
namespace {

using testing::NmSymbol;

// Runs the discovery functions on real linked images and compares the results with what separate
// tools print about the same files. Symbols from llvm-nm turn addresses into names, so the
// expected tables hold names and survive a change of layout. The C++ tests share a fixture that
// loads one image and its symbols before each test, and the vtables found there feed the class and
// code pointer checks. The Objective-C tests parse llvm-objdump's metadata listing into the same
// records that the code under test returns.
std::string fixture(const std::string& name) { return std::string(QVX_FIXTURE_DIR) + "/" + name; }

// A file that doesn't parse is reported as a failure, and the caller goes on with an empty image.
// ASSERT can't be used here, since it returns without a value.
MachoImage load(const std::string& path) {
    Result<MachoImage> image = parse_macho_file(testing::read_file_bytes(path));
    if (!image) ADD_FAILURE() << path << ": " << image.error();
    return image ? std::move(image).value() : MachoImage{};
}

// Matches the raw, undemangled name and returns the first hit. The pointer leads into the caller's
// vector, so it is good only while that vector stays alive and unchanged.
const NmSymbol* symbol_named(const std::vector<NmSymbol>& symbols, const std::string& name) {
    for (const NmSymbol& s : symbols) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

// The demangled names llvm-nm gives for code at addr.
std::vector<const NmSymbol*> code_at(const std::vector<NmSymbol>& symbols, uint32_t addr) {
    // Several symbols can share an address, so all of them are returned. Symbol addresses have bit
    // 0 clear, with the Thumb state in a separate field, so callers must clear that bit in a code
    // pointer first.
    std::vector<const NmSymbol*> found;
    for (const NmSymbol& s : symbols) {
        if (s.addr == addr && s.segname == "__TEXT" && s.sectname == "__text") found.push_back(&s);
    }
    return found;
}

// Gives each test two views of the same file: the image as our parser reads it, and the symbols as
// llvm-nm lists them.
class CxxFixture : public ::testing::Test {
protected:
    void SetUp() override {
        image = load(fixture("data_classes"));
        symbols = testing::nm_symbols(fixture("data_classes"));
        // An empty list means the tool is missing or failed. A fatal failure in SetUp keeps the
        // test body from running, so it doesn't add a string of misleading mismatches.
        ASSERT_FALSE(symbols.empty()) << "llvm-nm did not run";
    }
    // Records a failure and returns 0 for an unknown name, because a function with a result can't
    // use ASSERT.
    uint32_t addr_of(const std::string& name) {
        const NmSymbol* s = symbol_named(symbols, name);
        EXPECT_NE(s, nullptr) << name;
        return s ? s->addr : 0;
    }
    MachoImage image;
    std::vector<NmSymbol> symbols;
};

// Holds no addresses: the test works out where each group must start from the sizes of the groups
// before it.
struct ExpectedGroup {
    int32_t offset_to_top;
    std::vector<std::string> slots;  // demangled targets; "" for an empty slot
};

// The symbol finds the record by address, and class_name is then compared with the record's own
// demangled name.
struct ExpectedVtable {
    std::string symbol;
    std::string class_name;
    std::vector<ExpectedGroup> groups;
};

// A virtual destructor takes two slots, the complete and the deleting one, which demangle to the
// same text. Tile's second group serves its Named part, which lies 8 bytes into the object, hence
// -8 and the thunks that adjust the pointer; its slots keep the order of Named's own vtable. The
// empty slot in Shape is where Square has area().
const std::vector<ExpectedVtable> kVtables = {
    {"__ZTV5Shape", "Shape", {{0, {"Shape::~Shape()", "Shape::~Shape()", "", "Shape::sides() const"}}}},
    {"__ZTV6Square",
     "Square",
     {{0, {"Square::~Square()", "Square::~Square()", "Square::area() const", "Shape::sides() const"}}}},
    {"__ZTV5Named", "Named", {{0, {"Named::name() const", "Named::~Named()", "Named::~Named()"}}}},
    {"__ZTV4Tile",
     "Tile",
     {{0, {"Tile::~Tile()", "Tile::~Tile()", "Tile::area() const", "Shape::sides() const", "Tile::name() const"}},
      {-8,
       {"non-virtual thunk to Tile::name() const", "non-virtual thunk to Tile::~Tile()",
        "non-virtual thunk to Tile::~Tile()"}}}},
    {"__ZTV6Hidden",
     "Hidden",
     {{0, {"Named::name() const", "Hidden::~Hidden()", "Hidden::~Hidden()", "Hidden::secret() const"}}}},
    {"__ZTV9GameError",
     "GameError",
     {{0, {"GameError::~GameError()", "GameError::~GameError()", "GameError::what() const"}}}},
    {"__ZTVN3rcx6EngineE", "rcx::Engine", {{0, {"rcx::Engine::tick(float)"}}}},
};

TEST_F(CxxFixture, EveryVtableWithItsSlots) {
    std::vector<VtableRecord> vtables = find_vtables(image);
    // Every vtable symbol that llvm-nm lists, and nothing else.
    std::set<uint32_t> nm_vtables;
    for (const NmSymbol& s : symbols) {
        if (s.demangled.starts_with("vtable for ")) nm_vtables.insert(s.addr);
    }
    std::set<uint32_t> found_addrs;
    for (const VtableRecord& v : vtables) found_addrs.insert(v.addr);
    EXPECT_EQ(found_addrs, nm_vtables);
    // The sets above would hide an address reported twice; the count doesn't.
    ASSERT_EQ(vtables.size(), kVtables.size());

    // Fetched once, then searched for each empty slot.
    const std::string binds = testing::command_output("llvm-objdump-14 --macho --bind '" + fixture("data_classes") + "'");
    for (const ExpectedVtable& e : kVtables) {
        SCOPED_TRACE(e.class_name);
        // Looked up by address, because the table above isn't in the order of the records.
        auto v = std::find_if(vtables.begin(), vtables.end(),
                              [&](const VtableRecord& r) { return r.addr == addr_of(e.symbol); });
        ASSERT_NE(v, vtables.end());
        EXPECT_EQ(v->class_name, e.class_name);
        ASSERT_EQ(v->groups.size(), e.groups.size());
        // Where the next group has to begin. Tile's first group has 8 header bytes and 5 slots of
        // 4, so the second starts 28 bytes after the symbol and its slots 36 bytes after it. This
        // proves that no word between groups is lost.
        uint32_t group_at = v->addr;
        for (size_t g = 0; g < e.groups.size(); ++g) {
            const VtableGroup& group = v->groups[g];
            EXPECT_EQ(group.offset_to_top, e.groups[g].offset_to_top) << "group " << g;
            EXPECT_EQ(group.slots_at, group_at + 8) << "group " << g;
            ASSERT_EQ(group.slots.size(), e.groups[g].slots.size()) << "group " << g;
            for (size_t i = 0; i < group.slots.size(); ++i) {
                uint32_t w = group.slots[i];
                const std::string& want = e.groups[g].slots[i];
                if (want.empty()) {
                    // A pure virtual slot: dyld binds __cxa_pure_virtual there.
                    EXPECT_EQ(w, 0u) << "slot " << i;
                    // The file holds 0 there, so the function is known only from the bind listing,
                    // searched for the slot's address as eight upper-case hex digits.
                    EXPECT_TRUE(std::regex_search(
                        binds, std::regex(fmt::format("0x{:08X} +pointer +0 +\\S+ +___cxa_pure_virtual",
                                                      group.slots_at + 4 * i))))
                        << "slot " << i;
                    continue;
                }
                std::vector<const NmSymbol*> at = code_at(symbols, w & ~1u);
                // One match is enough, since functions with different names may sit at the same
                // address.
                bool named = std::any_of(at.begin(), at.end(), [&](const NmSymbol* s) { return s->demangled == want; });
                EXPECT_TRUE(named) << "slot " << i << " " << std::hex << w << " is not " << want;
                // Bit 0 of the slot must agree with the Thumb state of the symbols at the address,
                // or a call through the slot would run in the wrong instruction set.
                for (const NmSymbol* s : at) EXPECT_EQ((w & 1) != 0, s->thumb) << "slot " << i;
            }
            group_at = group.slots_at + 4 * static_cast<uint32_t>(group.slots.size());
        }
    }
}

TEST_F(CxxFixture, EveryTypeinfoGivesItsClass) {
    struct Expected {
        std::string typeinfo;
        std::string name;
        std::string kind;
        std::vector<std::string> bases;
        std::string vtable;
    };
    // The kind follows the form of typeinfo the compiler chose, not the number of bases. The
    // single-base form serves only a public, non-virtual base, so Hidden is "multiple" with one
    // base.
    const std::vector<Expected> expected = {
        {"__ZTI5Shape", "Shape", "root", {}, "__ZTV5Shape"},
        {"__ZTI6Square", "Square", "single", {"Shape"}, "__ZTV6Square"},
        {"__ZTI5Named", "Named", "root", {}, "__ZTV5Named"},
        {"__ZTI4Tile", "Tile", "multiple", {"Square", "Named"}, "__ZTV4Tile"},
        {"__ZTI6Hidden", "Hidden", "multiple", {"Named"}, "__ZTV6Hidden"},  // a private base
        {"__ZTI9GameError", "GameError", "single", {"std::exception"}, "__ZTV9GameError"},  // base in another image
        {"__ZTIN3rcx6EngineE", "rcx::Engine", "root", {}, "__ZTVN3rcx6EngineE"},
    };
    std::vector<ClassRecord> classes = find_classes(image, find_vtables(image));
    ASSERT_EQ(classes.size(), expected.size());
    // In data-symbol order, that is by address.
    std::vector<Expected> by_addr = expected;
    // The table is written in reading order, while the classes come by address, which the linker
    // decides.
    std::stable_sort(by_addr.begin(), by_addr.end(),
                     [&](const Expected& a, const Expected& b) { return addr_of(a.typeinfo) < addr_of(b.typeinfo); });
    for (size_t i = 0; i < by_addr.size(); ++i) {
        const Expected& e = by_addr[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(classes[i].name, e.name);
        EXPECT_EQ(classes[i].typeinfo, addr_of(e.typeinfo));
        EXPECT_EQ(classes[i].kind, e.kind);
        EXPECT_EQ(classes[i].bases, e.bases);
        // A class that has no vtable would hold nullopt and differ from this, so the check also
        // demands that each class here was joined to one.
        EXPECT_EQ(classes[i].vtable, std::optional<uint32_t>(addr_of(e.vtable)));
    }
}

TEST_F(CxxFixture, DataCodePointersAreTheTablesAndVtableSlots) {
    std::vector<CodePointerEntry> expected;
    // ASSERT inside the lambda leaves the lambda only. A name that isn't found makes the expected
    // list too short, and the size check below then fails as well.
    auto add = [&](uint32_t at, const std::string& fn) {
        const NmSymbol* s = symbol_named(symbols, fn);
        ASSERT_NE(s, nullptr) << fn;
        expected.push_back({"data", at, s->addr, s->thumb});
    };
    add(addr_of("_g_const_table"), "_table_a");
    add(addr_of("_g_const_table") + 4, "_table_b");
    add(addr_of("_g_data_table"), "_table_b");
    // Takes the slots from find_vtables itself, whose contents another test here checks against
    // llvm-nm. What is tested now is that a plain scan of the data reaches the same words.
    for (const VtableRecord& v : find_vtables(image)) {
        for (const VtableGroup& g : v.groups) {
            for (size_t i = 0; i < g.slots.size(); ++i) {
                // An empty slot holds 0, which is no code address, so the scan must not report it.
                if (g.slots[i] != 0) {
                    expected.push_back({"data", g.slots_at + 4 * static_cast<uint32_t>(i), g.slots[i] & ~1u,
                                        (g.slots[i] & 1) != 0});
                }
            }
        }
    }
    // The tables and the vtables were added one after the other but may lie in any order in the
    // image, while the scan's result is compared by rising address.
    std::sort(expected.begin(), expected.end(),
              [](const CodePointerEntry& a, const CodePointerEntry& b) { return a.at < b.at; });

    std::vector<CodePointerEntry> found = find_data_code_pointers(image);
    // Equal sizes also show that other words in the data, such as typeinfo pointers and names,
    // weren't taken for code.
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].from, "data");
        EXPECT_EQ(found[i].at, expected[i].at) << i;
        EXPECT_EQ(found[i].target, expected[i].target) << std::hex << found[i].at;
        EXPECT_EQ(found[i].thumb, expected[i].thumb) << std::hex << found[i].at;
    }
}

// The methods llvm-objdump lists under the class list (classes and their
// metaclasses), and those it lists under the category list.
struct ObjdumpMethods {
    std::vector<ObjcMethodRecord> classes;
    std::vector<ObjcMethodRecord> categories;
    // Counts classes only; a metaclass adds methods but not to this number.
    size_t class_count = 0;
};

// Reads the listing line by line and remembers the last section, sign, class name and selector
// seen. A record is made when an imp line comes, from whatever is remembered then, so it depends
// on the tool printing the names before the imp. If the tool prints nothing, the result is empty,
// and the caller has to check for that.
ObjdumpMethods objdump_methods(const std::string& path) {
    ObjdumpMethods out;
    enum { kNone, kClassList, kCategoryList } part = kNone;
    char sign = '-';
    bool in_category_methods = false;
    std::string class_name;
    std::string selector;
    const std::regex class_entry("^[0-9a-f]{8} 0x[0-9a-f]+ ");
    // Class names and selectors are both printed after the word "name", so only the indentation
    // tells them apart: 21 spaces for a class, two tabs and six spaces for a method. The spacing
    // must match the tool's exactly.
    const std::regex ro_name("^ {21}name 0x[0-9a-f]+ (.+)$");
    const std::regex method_name("^\t\t {6}name 0x[0-9a-f]+ (.+)$");
    const std::regex method_imp("^\t\t {7}imp 0x([0-9a-f]+)");
    const std::regex category_methods("^ *(instanceMethods|classMethods) 0x");
    std::smatch m;
    for (const std::string& line :
         testing::split_lines(testing::command_output("llvm-objdump-14 --macho --objc-meta-data '" + path + "'"))) {
        if (line.starts_with("Contents of (__DATA,__objc_classlist)")) {
            part = kClassList;
        } else if (line.starts_with("Contents of (__DATA,__objc_catlist)")) {
            part = kCategoryList;
        } else if (line.starts_with("Contents of")) {
            part = kNone;
        } else if (std::regex_search(line, class_entry)) {
            // A new entry starts with instance methods again; without this the '+' of the previous
            // entry's metaclass would carry over.
            sign = '-';
            in_category_methods = false;
            // Entries of the category list match the same pattern, so the section is checked
            // before counting.
            if (part == kClassList) ++out.class_count;
        } else if (line == "Meta Class") {
            // Methods stored in a metaclass are the class methods, written with a plus.
            sign = '+';
        } else if (std::regex_search(line, m, category_methods)) {
            in_category_methods = true;
            sign = m[1] == "instanceMethods" ? '-' : '+';
        } else if (std::regex_search(line, m, ro_name)) {
            class_name = m[1];
        } else if (std::regex_search(line, m, method_name)) {
            selector = m[1];
        } else if (std::regex_search(line, m, method_imp)) {
            // Bit 0 of the implementation address is the Thumb flag. For 0x1235 the record holds
            // imp 0x1234 and thumb true.
            uint32_t imp = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
            ObjcMethodRecord r{fmt::format("{}[{} {}]", sign, class_name, selector), imp & ~1u, (imp & 1) != 0};
            if (part == kClassList) out.classes.push_back(r);
            // In the category section a method counts only after an instanceMethods or
            // classMethods line, so methods printed there outside such a list are passed over.
            if (part == kCategoryList && in_category_methods) out.categories.push_back(r);
        } else if (!line.starts_with("\t") && !line.starts_with("   ")) {
            // A line that matched nothing above and starts with neither a tab nor three spaces
            // ends the category's method list.
            in_category_methods = false;
        }
    }
    return out;
}

// The parameter is the name of the fixture file.
class ObjcFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(ObjcFixture, ClassListMethodsAsObjdumpShowsThem) {
    const std::string path = fixture(GetParam());
    ObjdumpMethods oracle = objdump_methods(path);
    // Guards the oracle itself: if the tool is missing or its layout changes, the parsed lists
    // would be empty and the comparison below would mean nothing.
    ASSERT_EQ(oracle.class_count, 2u) << "llvm-objdump did not list the two classes";
    // Without this, the last loop of the test could pass by having nothing to look at.
    ASSERT_FALSE(oracle.categories.empty());
    std::vector<ObjcMethodRecord> expected = oracle.classes;
    // The tool lists methods class by class, while the result under test is ordered by
    // implementation address.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const ObjcMethodRecord& a, const ObjcMethodRecord& b) { return a.imp < b.imp; });

    ObjcMethodList found = find_objc_methods(load(path));
    EXPECT_EQ(found.classes, oracle.class_count);
    ASSERT_EQ(found.methods.size(), expected.size());
    // Only the first of the two builds is Thumb code. Both the result and the listing are held to
    // this, so an error common to both would still show.
    const bool thumb = GetParam() == "data_objc";
    std::vector<NmSymbol> symbols = testing::nm_symbols(path);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(found.methods[i].name, expected[i].name);
        EXPECT_EQ(found.methods[i].imp, expected[i].imp) << expected[i].name;
        EXPECT_EQ(found.methods[i].thumb, thumb) << expected[i].name;
        EXPECT_EQ(expected[i].thumb, thumb) << expected[i].name;
        // The compiler named the implementation the same way.
        std::vector<const NmSymbol*> at = code_at(symbols, found.methods[i].imp);
        // Exactly one symbol is required, so the name compared next can't depend on which of
        // several comes first.
        ASSERT_EQ(at.size(), 1u) << expected[i].name;
        EXPECT_EQ(at[0]->name, found.methods[i].name);
    }
    // Category methods (on a game class and on UIKit's) are not in the list.
    for (const ObjcMethodRecord& c : oracle.categories) {
        // Compared by address, since a category method could share its printed name with one from
        // a class.
        for (const ObjcMethodRecord& f : found.methods) EXPECT_NE(f.imp, c.imp) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(ThumbAndArm, ObjcFixture, ::testing::Values("data_objc", "data_objc_arm"));

// A C library has no class list.
TEST(ObjcFixtureWithoutClasses, NoMethods) {
    // If the file couldn't be parsed, load would record a failure, so the empty image it returns
    // can't pass for one without classes.
    ObjcMethodList found = find_objc_methods(load(fixture("data_classes")));
    EXPECT_TRUE(found.methods.empty());
    EXPECT_EQ(found.classes, 0u);
}

}  // namespace
}  // namespace qvx
