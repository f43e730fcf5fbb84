// Subsystem labels of function names.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discover/demangle.h"
#include "discover/labels.h"

namespace qvx {
namespace {

// These tests pin the label that classify_subsystem gives a function from its name alone, and the
// way spread_label then extends one label over neighbouring addresses. The first two feed single
// names, raw or passed through demangle_name first, and compare the returned text. The last two
// build address and label records by hand, let spread_label rewrite them in place, and check the
// labels by position.
struct LabelCase {
    // No value means the function has no name at all, which gets "unnamed"; an empty string counts
    // as a name and gets "other".
    std::optional<std::string> name;
    std::string label;
};

TEST(ClassifySubsystem, Names) {
    // Near misses fix the limits of the rules. Case matters: "-[Player startMovieAt:]" is dropped
    // but "-[Player movie]" is not. One leading underscore is tolerated before "GM_", so "_GM_Foo"
    // matches and "__GM_Foo" does not.
    const std::vector<LabelCase> cases = {
        {std::nullopt, "unnamed"},
        {"", "other"},
        {"frobnicate", "other"},
        // Objective-C methods: never seen by the prefix rules.
        {"-[GameView drawRect:]", "objc_app"},
        {"+[GameView layerClass]", "objc_app"},
        {"-[GM_CtrlLyt_Pad touch:]", "objc_app"},
        {"-[SSLSocket open]", "objc_app"},
        {"+[IntroMovie play]", "drop:objc"},
        {"-[Player startMovieAt:]", "drop:objc"},
        {"-[Player movie]", "objc_app"},
        {"-[", "objc_app"},
        {"-", "other"},
        {"[Foo bar]", "other"},
        // The game's own prefixes, most specific first.
        {"GM_CtrlLyt_Button", "gm_hud"},
        {"GM_", "gm_match"},
        {"GM_MatchStart", "gm_match"},
        {"_GM_Foo", "gm_match"},
        {"__GM_Foo", "other"},
        {"gm_foo", "other"},
        {"VyrVS_Main", "app"},
        {"IVyrVS_Run", "app"},
        {"Oxlo_Init", "oxlo"},
        {"SLYT_Draw", "menus"},
        {"script::Vm::run()", "menus"},
        {"STED_Load", "menus"},
        {"net::Socket::open()", "network"},
        {"gkcpp::Match::find()", "network"},
        {"rcx::Engine::tick(float)", "engine"},
        {"mce", "engine3d"},
        {"mceVec3Add", "engine3d"},
        {"_CT_Timer", "system"},
        {"ct::clock()", "system"},
        {"ERP_Log", "system"},
        // C++ runtime, checked before the libraries.
        {"std::vector<int>::push_back(int const&)", "lib:c++"},
        {"operator new(unsigned long)", "lib:c++"},
        {"vtable for Foo", "lib:c++"},
        {"typeinfo name for Foo", "lib:c++"},
        {"___cxa_throw", "lib:c++"},
        {"__GLOBAL__sub_I_SSL.cpp", "lib:c++"},
        // OpenSSL.
        {"_SSL_read", "lib:openssl"},
        {"ssl3_connect", "lib:openssl"},
        {"Ssl_read", "other"},
        {"BIO_new", "lib:openssl"},
        {"_EVPx", "lib:openssl"},
        {"OBJ_nid2sn", "lib:openssl"},
        {"SHA1_Update", "lib:openssl"},
        {"NETSCAPE_SPKI_new", "lib:openssl"},
        {"dtls1_connect", "lib:openssl"},
        {"i2v_GENERAL_NAME", "lib:openssl"},
        {"ERR_get_error", "lib:openssl"},
        // zlib.
        {"_inflateInit_", "lib:zlib"},
        {"__tr_flush_block", "lib:zlib"},
        {"zipper", "lib:zlib"},
        {"unzOpen", "lib:zlib"},
        {"_zError", "lib:zlib"},
        {"Zip", "other"},
    };
    for (const LabelCase& c : cases) {
        std::optional<std::string_view> name;
        // The view borrows the string held in the table, which outlives the call. With no name it
        // stays empty, so the missing case reaches the classifier intact.
        if (c.name) name = *c.name;
        EXPECT_EQ(classify_subsystem(name), c.label) << c.name.value_or("(no name)");
    }
}

// The caller labels the demangled name when there is one.
TEST(ClassifySubsystem, DemangledCxxSymbol) {
    const std::string symbol = "__ZN3rcx6Engine4tickEf";
    std::optional<std::string> demangled = demangle_name(symbol);
    // Stops the test here on failure, since the next check dereferences the result.
    ASSERT_TRUE(demangled);
    EXPECT_EQ(classify_subsystem(*demangled), "engine");
    // The raw symbol begins with "__ZN3rcx", not "rcx::", so labelling before demangling would
    // lose the engine label.
    EXPECT_EQ(classify_subsystem(symbol), "other");
}

TEST(SpreadLabel, FillsUnnamedAndOtherBetweenLowestAndHighest) {
    // The last two records are out of address order, so the span must come from the addresses,
    // 0x0200 to 0x0600, and not from positions in the vector.
    std::vector<AddressLabel> records = {
        {0x0050, "unnamed"},  {0x0100, "other"},   {0x0200, "lib:openssl"}, {0x0300, "unnamed"},
        {0x0400, "system"},   {0x0500, "other"},   {0x0600, "lib:openssl"}, {0x0700, "unnamed"},
        {0x0250, "lib:zlib"}, {0x0580, "unnamed"},
    };
    spread_label(records, "lib:openssl");
    // Inside the span 0x0300, 0x0500 and 0x0580 take the label, while "system" at 0x0400 and
    // "lib:zlib" at 0x0250 keep theirs. 0x0050, 0x0100 and 0x0700 lie outside it. The records stay
    // in their given order.
    const std::vector<std::string> expected = {
        "unnamed",  "other",       "lib:openssl", "lib:openssl", "system",
        "lib:openssl", "lib:openssl", "unnamed",  "lib:zlib",    "lib:openssl",
    };
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].label, expected[i]) << std::hex << records[i].addr;
    }
}

TEST(SpreadLabel, WithoutTheLabelNothingChanges) {
    std::vector<AddressLabel> records = {{0x10, "unnamed"}, {0x20, "other"}, {0x30, "unnamed"}};
    spread_label(records, "lib:openssl");
    EXPECT_EQ(records[0].label, "unnamed");
    EXPECT_EQ(records[1].label, "other");
    EXPECT_EQ(records[2].label, "unnamed");

    // One labelled function spans only itself.
    records.push_back({0x25, "lib:openssl"});
    // Lowest and highest are both 0x25 now, so 0x20 and 0x30 on either side fall outside the span.
    spread_label(records, "lib:openssl");
    EXPECT_EQ(records[1].label, "other");
    EXPECT_EQ(records[2].label, "unnamed");
}

}  // namespace
}  // namespace qvx
