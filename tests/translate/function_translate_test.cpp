// The walk over ARM functions and the C function it writes.
#include "translate/function_translate.h"

#include <gtest/gtest.h>

#include "test_image.h"

namespace qvx {
namespace {

struct Walk {
    MachoImage image;
    TranslationContext tctx;
    explicit Walk(std::vector<uint32_t> words, uint32_t base = 0x1000)
        : image(test::image_with_words(base, words)) {
        tctx.image = &image;
    }
    FunctionTranslations run(std::vector<FunctionListEntry> fns) {
        for (const auto& f : fns) tctx.known_functions.emplace(f.addr, f.thumb);
        return translate_functions(tctx, fns);
    }
};

TEST(FunctionTranslateTest, OneReturningInstructionGivesFourLines) {
    Walk w({0xe12fff1e});  // bx lr
    auto r = w.run({{0x1000, 4, false}});
    ASSERT_EQ(r.refusals.size(), 0u);
    EXPECT_EQ(r.texts.at(0x1000), "void rc_f_00001000(Cpu *c) {\nRC_ENTER(0x1000u);\nL_1000: return;\n}\n");
    EXPECT_TRUE(r.callees.at(0x1000).empty());
}

TEST(FunctionTranslateTest, ConditionsAndLoopsKeepGuestOrder) {
    // 0x1000 subs r0, r0, #1; 0x1004 bne 0x1000; 0x1008 nopeq; 0x100c bx lr
    Walk w({0xe2500001, 0x1afffffd, 0x0320f000, 0xe12fff1e});
    auto r = w.run({{0x1000, 16, false}});
    ASSERT_EQ(r.refusals.size(), 0u) << r.refusals.begin()->second;
    EXPECT_EQ(r.texts.at(0x1000),
              "void rc_f_00001000(Cpu *c) {\n"
              "RC_ENTER(0x1000u);\n"
              "L_1000: { uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[0]; uint32_t res = "
              "rc_add(c, n_, ~op2, 1, 1); c->r[0] = res; }\n"
              "L_1004: if (!c->z) { RC_LOOP_GUARD(); goto L_1000; }\n"
              // A conditional hint must not take the next line as its body.
              "L_1008: if (c->z) { /* hint */ }\n"
              "L_100c: return;\n"
              "}\n");
}

TEST(FunctionTranslateTest, FallingIntoTheNextFunctionIsATailCall) {
    // 0x1000 movs r0, #0 falls off the end into 0x1004
    Walk w({0xe3b00000, 0xe12fff1e});
    auto r = w.run({{0x1000, 4, false}, {0x1004, 4, false}});
    ASSERT_EQ(r.refusals.size(), 0u);
    const std::string& text = r.texts.at(0x1000);
    EXPECT_NE(text.find("\nL_1004: { rc_f_00001004(c); return; }\n}\n"), std::string::npos) << text;
    EXPECT_EQ(r.callees.at(0x1000), std::set<uint32_t>{0x1004});
}

TEST(FunctionTranslateTest, LeavingTheFunctionOtherwiseIsRefused) {
    struct Case {
        const char* what;
        std::vector<FunctionListEntry> others;
    };
    const Case cases[] = {
        {"no function at the end", {}},
        {"a Thumb function at the end", {{0x1004, 4, true}}},
        {"a function beyond the end", {{0x1008, 4, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Walk w({0xe3b00000, 0xe12fff1e, 0xe12fff1e});
        for (const auto& f : c.others) w.tctx.known_functions.emplace(f.addr, f.thumb);
        auto r = w.run({{0x1000, 4, false}});
        EXPECT_TRUE(r.texts.empty());
        EXPECT_EQ(r.refusals.at(0x1000), "control flow leaves the function at 0x1004");
    }
}

TEST(FunctionTranslateTest, UnalignedArmTargetInsideTheFunctionIsRefused) {
    // A load-form switch whose table names 0x1002.
    Walk w({0xe79ff100, 0xe12fff1e, 0xe12fff1e});
    w.tctx.switch_targets[0x1000] = {0x1008, 0x1002};
    auto r = w.run({{0x1000, 12, false}});
    EXPECT_EQ(r.refusals.at(0x1000), "control flow leaves the function at 0x1002");
}

TEST(FunctionTranslateTest, CalleesAndRefusalsPerFunction) {
    // f 0x1000: bl 0x100c; bl 0x100c; bl stub 0x2000; bx lr
    // g 0x1010: svc (refused); h 0x100c: bx lr
    Walk w({0xeb000001, 0xeb000000, 0xeb0003fc, 0xe12fff1e, 0xef000000});
    test::add_stub(w.image, w.tctx, 0x2000, "_puts");
    auto r = w.run({{0x1000, 12, false}, {0x100c, 4, false}, {0x1010, 4, false}});
    EXPECT_EQ(r.callees.at(0x1000), std::set<uint32_t>{0x100c});
    EXPECT_EQ(r.refusals.at(0x1010), "svc");
    EXPECT_FALSE(r.texts.count(0x1010));
    EXPECT_FALSE(r.callees.count(0x1010));
    EXPECT_EQ(r.texts.size(), 2u);
    EXPECT_TRUE(translate_functions(w.tctx, {}).texts.empty());
}

TEST(FunctionTranslateTest, EmptyFunctionIsNoTailCallOfItself) {
    Walk w({0xe12fff1e});
    auto r = w.run({{0x1000, 0, false}});
    EXPECT_TRUE(r.texts.empty());
    EXPECT_EQ(r.refusals.at(0x1000), "control flow leaves the function at 0x1000");
}

TEST(FunctionTranslateTest, ItBlocksRefusedBeforeTheirSlots) {
    struct Case {
        const char* what;
        uint16_t it;
        uint32_t size;
        const char* reason;
    };
    const Case cases[] = {
        {"first condition 15", 0xbff8, 8, "bad IT"},
        {"no room for the first slot", 0xbf08, 2, "IT block leaves the function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MachoImage image = test::image_with_halfwords(0x2000, {c.it, 0x4770, 0x4770, 0x4770});
        TranslationContext tctx;
        tctx.image = &image;
        tctx.known_functions[0x2000] = true;
        auto r = translate_functions(tctx, {{0x2000, c.size, true}});
        EXPECT_EQ(r.refusals.at(0x2000), c.reason);
    }
}

TEST(FunctionTranslateTest, OneStatementBracesAnythingElse) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"/* hint */", "{ /* hint */ }"},
        {"c->r[0] = 1u;", "c->r[0] = 1u;"},
        {"c->r[0] = 0x5u; /* literal */", "c->r[0] = 0x5u; /* literal */"},
        {"c->ext[0] = c->r[1]; c->ext[1] = c->r[2];", "{ c->ext[0] = c->r[1]; c->ext[1] = c->r[2]; }"},
        {"{ goto L_10; }", "{ goto L_10; }"},
        {"switch (c->r[0]) { case 0: goto L_8; }", "switch (c->r[0]) { case 0: goto L_8; }"},
        {"if (c->r[1] == 0) goto L_1004;", "if (c->r[1] == 0) goto L_1004;"},
        {"{ a; } { b; }", "{ { a; } { b; } }"},
    };
    for (const Case& c : cases) EXPECT_EQ(one_statement(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qvx
