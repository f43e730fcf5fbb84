// Message dispatch on a machine made in the test, with game methods from a
// hand-written game library: the three send modes, +initialize order,
// overrides of host methods, missing messages with their keys, counts and
// answers, the lookup's depth and cache, and the runtime functions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <thread>

#include "host/game_library.h"
#include "host/guest_call.h"
#include "objc/dispatch.h"
#include "objc/formatter.h"
#include "objc/host_objects.h"
#include "objc/objc_calls.h"
#include "dispatch_fixture.h"

namespace {

using ::testing::ElementsAre;
using qvx::ResolvedImp;
using qvx::SendMode;

using Dispatch = objc_test::DispatchTest;
using namespace objc_test;

TEST_F(Dispatch, NilReceivers) {
    cpu.r[0] = 0;
    cpu.r[1] = sel("count");
    cpu.r[2] = 5;
    qvx::msg_send(machine, cpu, SendMode::Plain);
    EXPECT_EQ(cpu.r[0], 0u);
    EXPECT_EQ(cpu.r[1], 0u);
    EXPECT_EQ(cpu.r[2], 5u);

    // A stret send to nil writes nothing, not even the result structure.
    put_word(0x7000, 0x11111111);
    cpu.r[0] = 0x7000;
    cpu.r[1] = 0;
    cpu.r[2] = sel("frame");
    const Cpu before = cpu;
    qvx::msg_send(machine, cpu, SendMode::Stret);
    EXPECT_EQ(std::memcmp(&cpu, &before, sizeof cpu), 0);
    EXPECT_EQ(word(0x7000), 0x11111111u);
    EXPECT_TRUE(machine.objc.missing.empty());
}

TEST_F(Dispatch, InitializeRunsOncePerClassSuperclassesFirst) {
    const uint32_t root = qvx::class_by_name(machine, "NSObject");
    const uint32_t b = put_game_class(0x20000, "B", root);
    const uint32_t c = put_game_class(0x20100, "C", b);
    const uint32_t d = put_game_class(0x20200, "D", b);  // inherits B's +initialize
    put_method(word(root), "initialize", kTraceImp);       // a category on the root's class side
    put_method(word(b), "initialize", kTraceImp);
    put_method(word(c), "initialize", kTraceImp);
    put_method(c, "ping", kTraceImp);
    const uint32_t obj = instance_of(c);

    EXPECT_EQ(send(obj, "ping"), obj);
    EXPECT_EQ(cpu.r[1], 0xAAAAu);
    const uint32_t init = sel("initialize"), ping = sel("ping");
    EXPECT_THAT(trace(), ElementsAre(root, init, b, init, c, init, obj, ping));
    send(obj, "ping");
    EXPECT_EQ(trace().size(), 10u);

    // A class message initialises the class itself; a superclass's game
    // +initialize runs again with the subclass as receiver.
    put_word(kTrace, 0);
    send(d, "alloc");
    EXPECT_THAT(trace(), ElementsAre(d, init));
    EXPECT_TRUE(machine.objc.initialized.contains(d));
    EXPECT_FALSE(machine.objc.initialized.contains(word(d)));
}

TEST_F(Dispatch, AHaltDuringInitializeStopsTheSend) {
    const uint32_t e = put_game_class(0x20000, "E", qvx::class_by_name(machine, "NSObject"));
    put_method(word(e), "initialize", kTrapImp);
    put_method(e, "ping", kTraceImp);
    const uint32_t obj = instance_of(e);
    send(obj, "ping");
    EXPECT_EQ(cpu.halt, 2u);
    EXPECT_THAT(trace(), ElementsAre(e));  // ping never ran
}

TEST_F(Dispatch, GameMethodsWinOverHostMethodsOfTheirClass) {
    const uint32_t view = qvx::class_by_name(machine, "UIView");
    const uint32_t game_view = put_game_class(0x20000, "GameView", view, 80);
    const uint32_t plain = put_game_class(0x20100, "PlainView", view);
    put_method(game_view, "description", kTraceImp);
    const uint32_t a = instance_of(game_view), b = instance_of(plain);
    EXPECT_EQ(send(a, "description"), a);  // the game's override
    const uint32_t text = send(b, "description");
    EXPECT_EQ(qvx::nsstring_to_string(machine, text), qvx::describe_object(machine, b));
    EXPECT_EQ(qvx::describe_object(machine, b).substr(0, 12), "<PlainView: ");

    // A category on an Apple class wins over its host methods.
    put_method(view, "retain", kCopyImp);
    EXPECT_EQ(send(b, "retain"), b + 0x10);
    EXPECT_EQ(qvx::lookup_imp(machine, plain, sel("retain")).kind, ResolvedImp::Guest);
    // [GameView new] allocates the game's own size and sends init normally.
    const uint32_t made = send(game_view, "new");
    EXPECT_EQ(word(made), game_view);
    EXPECT_EQ(word(made - 4), 80u);  // the heap block's recorded length
}

TEST_F(Dispatch, MissingMessagesAreCountedUnderTheNearestAppleClass) {
    const uint32_t view = qvx::class_by_name(machine, "UIView");
    const uint32_t game_view = put_game_class(0x20000, "GameView", view);
    const uint32_t obj = instance_of(game_view);
    cpu.r[14] = 0x1235;
    EXPECT_EQ(send(obj, "setFoo:", {7}), 0u);
    cpu.r[14] = 0x5679;
    send(obj, "setFoo:", {8});
    EXPECT_EQ(send(obj, "initWithStyle:"), obj);
    EXPECT_EQ(cpu.r[1], 0u);
    cpu.r[1] = 9;
    EXPECT_EQ(send(obj, "count"), 0u);
    EXPECT_EQ(cpu.r[1], 0u);
    EXPECT_EQ(send(game_view, "layerThing"), 0u);
    EXPECT_EQ(send(obj, "init"), obj);  // NSObject answers init: not missing
    EXPECT_EQ(send(obj, "ini"), 0u);    // too short to be an init
    put_word(0x7100, 0);                // an object whose class word is 0
    EXPECT_EQ(send(0x7100, "initFoo"), 0x7100u);

    const auto& missing = machine.objc.missing;
    ASSERT_EQ(missing.size(), 6u);
    const qvx::MissingMethod& set_foo = missing.at("-[UIView setFoo:]");
    EXPECT_EQ(set_foo.receiver_class, "GameView");
    EXPECT_EQ(set_foo.count, 2u);
    EXPECT_EQ(set_foo.order, 0u);
    EXPECT_EQ(set_foo.first_caller, 0x1235u);
    EXPECT_EQ(missing.at("-[UIView initWithStyle:]").order, 1u);
    EXPECT_EQ(missing.at("+[UIView layerThing]").receiver_class, "GameView");
    EXPECT_EQ(missing.at("-[nil initFoo]").receiver_class, "nil");

    // A game class with no Apple class above it names itself.
    const uint32_t lone = put_game_class(0x20100, "Lone", 0);
    send(instance_of(lone), "what");
    send(lone, "what");
    EXPECT_EQ(missing.at("-[Lone what]").receiver_class, "Lone");
    EXPECT_EQ(missing.at("+[Lone what]").receiver_class, "Lone");
}

TEST_F(Dispatch, TheLookupWalksAtMostSixtyFourClassesAndCachesMissing) {
    // A chain of 70 game classes; the top one answers "top".
    std::vector<uint32_t> chain;
    uint32_t super = 0;
    for (uint32_t i = 0; i < 70; ++i) {
        super = put_game_class(0x30000 + 0x100 * i, "Deep" + std::to_string(i), super);
        chain.insert(chain.begin(), super);  // chain[0] the deepest
    }
    put_method(chain[69], "top", kTraceImp);
    put_method(chain[63], "sixtyFourth", kTraceImp);
    put_method(chain[64], "sixtyFifth", kTraceImp);
    EXPECT_EQ(qvx::lookup_imp(machine, chain[0], sel("top")).kind, ResolvedImp::Missing);
    EXPECT_EQ(qvx::lookup_imp(machine, chain[0], sel("sixtyFourth")).kind, ResolvedImp::Guest);
    EXPECT_EQ(qvx::lookup_imp(machine, chain[0], sel("sixtyFifth")).kind, ResolvedImp::Missing);
    EXPECT_EQ(qvx::lookup_imp(machine, chain[6], sel("top")).kind, ResolvedImp::Guest);

    // A cached Missing stays Missing for the run.
    put_method(chain[0], "top", kTraceImp);
    EXPECT_EQ(qvx::lookup_imp(machine, chain[0], sel("top")).kind, ResolvedImp::Missing);

    // A class method no metaclass answers falls back to the root's instance methods.
    const uint32_t button = qvx::class_by_name(machine, "UIButton");
    const ResolvedImp retain = qvx::lookup_imp(machine, word(button), sel("retain"));
    EXPECT_EQ(retain.kind, ResolvedImp::Native);
    EXPECT_EQ(retain.native, qvx::lookup_imp(machine, button, sel("retain")).native);
}

TEST_F(Dispatch, SuperSendsAndStretSends) {
    const uint32_t root = qvx::class_by_name(machine, "NSObject");
    const uint32_t b = put_game_class(0x20000, "B", root);
    const uint32_t c = put_game_class(0x20100, "C", b);
    put_method(b, "sum:and:", kSumImp);
    put_method(c, "sum:and:", kCopyImp);
    put_method(word(b), "initialize", kTraceImp);
    const uint32_t obj = instance_of(c);
    put_word(0x7000, obj);
    put_word(0x7004, c);
    cpu.r[0] = 0x7000;
    cpu.r[1] = sel("sum:and:");
    cpu.r[2] = 3;
    cpu.r[3] = 4;
    ASSERT_TRUE(qvx::objc_call(machine, cpu, "objc_msgSendSuper2"));
    EXPECT_EQ(cpu.r[0], 7u);  // B's method, from C's superclass
    EXPECT_EQ(word(kTrace), 0u);  // no +initialize
    cpu.r[0] = 0x7000;
    qvx::msg_send(machine, cpu, SendMode::Super);  // a super send of a host method answers r0
    cpu.r[0] = 0x7000;
    cpu.r[1] = sel("self");
    put_word(0x7004, b);
    qvx::msg_send(machine, cpu, SendMode::Super);
    EXPECT_EQ(cpu.r[0], obj);

    // A stret send: the receiver in r1, the first real argument at index 3;
    // a missing one leaves every register as it was.
    cpu.r[0] = 0x7100;
    cpu.r[1] = obj;
    cpu.r[2] = sel("frameNobodyAnswers");
    cpu.r[3] = 5;
    const Cpu before = cpu;
    ASSERT_TRUE(qvx::objc_call(machine, cpu, "objc_msgSend_stret"));
    EXPECT_EQ(std::memcmp(cpu.r, before.r, sizeof cpu.r), 0);
    EXPECT_TRUE(machine.objc.missing.contains("-[NSObject frameNobodyAnswers]"));
}

TEST_F(Dispatch, AGameImpWithoutTranslatedCodeTraps) {
    const uint32_t g = put_game_class(0x20000, "G", qvx::class_by_name(machine, "NSObject"));
    put_method(g, "gone", 0x7777);
    send(instance_of(g), "gone");
    EXPECT_EQ(cpu.halt, 2u);
    EXPECT_EQ(cpu.halt_addr, 0x7777u);
}

TEST_F(Dispatch, HostSendsSaveTheRegisters) {
    const uint32_t g = put_game_class(0x20000, "G", qvx::class_by_name(machine, "NSObject"));
    put_method(g, "sum:and:", kSumImp);
    cpu.r[0] = 1, cpu.r[1] = 2, cpu.r[2] = 3, cpu.r[3] = 4, cpu.r[12] = 12, cpu.r[14] = 14;
    EXPECT_EQ(qvx::send_message(machine, cpu, instance_of(g), "sum:and:", {30, 12}), 42u);
    EXPECT_THAT((std::vector<uint32_t>{cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3], cpu.r[12], cpu.r[14]}),
                ElementsAre(1u, 2u, 3u, 4u, 12u, 14u));
    // Registers without an argument keep their values.
    EXPECT_EQ(qvx::send_message(machine, cpu, instance_of(g), "sum:and:", {30}), 34u);
    EXPECT_EXIT(qvx::send_message(machine, cpu, 1, "a:b:c:", {1, 2, 3}), ::testing::ExitedWithCode(1),
                "^send: too many arguments\n$");
}

}  // namespace
