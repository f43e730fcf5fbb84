// Demangling and class names, checked against GNU c++filt.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discover/class_names.h"
#include "discover/demangle.h"
#include "oracle.h"

namespace qvx {
namespace {

using testing::cxxfilt;

struct DemangleCase {
    std::string name;
    std::optional<std::string> expected;
};

const std::vector<DemangleCase> kDemangleCases = {
    {"__ZTV3Foo", "vtable for Foo"},
    {"__ZTIN3rcx6EngineE", "typeinfo for rcx::Engine"},
    {"__ZN3rcx6Engine4tickEf", "rcx::Engine::tick(float)"},
    {"__ZNK3Foo3barEv", "Foo::bar() const"},
    {"__ZThn4_N7Derived1fEv", "non-virtual thunk to Derived::f()"},
    {"__ZSt4cout", "std::cout"},
    // Only one underscore is removed: an ELF-style name is not a C++ name here.
    {"_ZTV3Foo", std::nullopt},
    {"___ZTV3Foo", std::nullopt},
    // Too short, or "_Z" followed by something that does not parse.
    {"__Z", std::nullopt},
    {"__Zfoo", std::nullopt},
    {"_main", std::nullopt},
    {"main", std::nullopt},
    {"", std::nullopt},
    {"-[Foo bar:]", std::nullopt},
};

TEST(DemangleName, MatchesTable) {
    for (const DemangleCase& c : kDemangleCases) {
        EXPECT_EQ(demangle_name(c.name), c.expected) << c.name;
    }
}

// c++filt leaves a name it cannot demangle as it is; fed the name less its
// one leading underscore it must agree with every row.
TEST(DemangleName, AgreesWithCxxfilt) {
    std::vector<std::string> stripped;
    for (const DemangleCase& c : kDemangleCases) {
        if (c.name.empty()) continue;
        stripped.push_back(c.name.starts_with('_') ? c.name.substr(1) : c.name);
    }
    std::vector<std::string> oracle = cxxfilt(stripped);
    ASSERT_EQ(oracle.size(), stripped.size()) << "c++filt did not run";
    size_t k = 0;
    for (const DemangleCase& c : kDemangleCases) {
        if (c.name.empty()) continue;
        EXPECT_EQ(demangle_name(c.name).value_or(stripped[k]), oracle[k]) << c.name;
        ++k;
    }
}

TEST(ClassNames, FromSymbols) {
    struct Case {
        std::string symbol;
        std::string typeinfo_class;
        std::string vtable_class;
    };
    const std::vector<Case> cases = {
        {"__ZTI3Foo", "Foo", "typeinfo for Foo"},
        {"__ZTV3Foo", "vtable for Foo", "Foo"},
        {"__ZTIN3rcx6EngineE", "rcx::Engine", "typeinfo for rcx::Engine"},
        {"__ZTVN10__cxxabiv120__si_class_type_infoE", "vtable for __cxxabiv1::__si_class_type_info",
         "__cxxabiv1::__si_class_type_info"},
        // A demangled text with another prefix keeps it.
        {"__ZTS3Foo", "typeinfo name for Foo", "typeinfo name for Foo"},
        {"__ZTIPv", "void*", "typeinfo for void*"},
        // A symbol that does not demangle is its own class name.
        {"__ZTI3FooXYZ", "__ZTI3FooXYZ", "__ZTI3FooXYZ"},
        {"gClassTable", "gClassTable", "gClassTable"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(class_name_of(c.symbol), c.typeinfo_class) << c.symbol;
        EXPECT_EQ(vtable_class_name_of(c.symbol), c.vtable_class) << c.symbol;
    }
}

TEST(ClassNames, FromDemangledTexts) {
    struct Case {
        std::string text;
        std::string typeinfo_class;
        std::string vtable_class;
    };
    const std::vector<Case> cases = {
        {"typeinfo for Foo", "Foo", "typeinfo for Foo"},
        {"{typeinfo(Foo)}", "Foo", "{typeinfo(Foo)}"},
        {"vtable for Foo", "vtable for Foo", "Foo"},
        {"{vtable(Foo)}", "{vtable(Foo)}", "Foo"},
        {"typeinfo for {typeinfo(a::B)}", "a::B", "typeinfo for {typeinfo(a::B)}"},
        // The wrapper goes only when both of its ends are there.
        {"{typeinfo(Foo)", "{typeinfo(Foo)", "{typeinfo(Foo)"},
        {"{vtable(Foo", "{vtable(Foo", "{vtable(Foo"},
        {"{typeinfo()}", "", "{typeinfo()}"},
        {"{vtable()}", "{vtable()}", ""},
        {"{vtable(}", "{vtable(}", "{vtable(}"},
        {"typeinfo for ", "", "typeinfo for "},
        {"Foo", "Foo", "Foo"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(class_name_from_demangled(c.text), c.typeinfo_class) << c.text;
        EXPECT_EQ(vtable_class_name_from_demangled(c.text), c.vtable_class) << c.text;
    }
}

}  // namespace
}  // namespace qvx
