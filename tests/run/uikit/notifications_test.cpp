// The notification centre on a test machine: observers are instances of a
// test class whose methods the test records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "objc/host_objects.h"
#include "uikit/notifications.h"
#include "uikit_fixture.h"

namespace {

using namespace uikit_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks which observers a posted notification reaches, in what order and with what argument, and
// what happens when the list changes during delivery. Tests give the test class its methods with
// answer, register observers through observe, and post either by a guest message or by calling
// qvx::post_notification directly. The fixture collects each delivery in received, which
// deliveries turns into texts, so expectations name observers by label instead of by guest
// address. received grows from post to post, so a test clears it when it wants to see one post
// alone.
class Notifications : public UikitTest {
protected:
    void SetUp() override {
        UikitTest::SetUp();
        center = send(class_named("NSNotificationCenter"), "defaultCenter");
        ASSERT_NE(center, 0u);
    }
    // addObserver:selector:name:object: with a name text, or nil for none.
    void observe(uint32_t observer, const std::string& selector, const char* name, uint32_t from = 0) {
        // A null name goes in as 0, the guest's nil, while "" becomes a real empty string object.
        // The two are different filters: nil lets every name through, the empty string matches
        // only a post whose name is empty or nil.
        send(center, "addObserver:selector:name:object:",
             {observer, sel(selector), name ? string(name) : 0u, from});
    }
    void post(const char* name, uint32_t from = 0) {
        send(center, "postNotificationName:object:", {name ? string(name) : 0u, from});
    }
    // The selectors the observers received, as "observer:selector".
    std::vector<std::string> deliveries() const {
        std::vector<std::string> out;
        // The selector keeps its own colon, so observer "a" hearing heard: gives "a:heard:".
        for (const Received& r : received) out.push_back(label(r.receiver) + ":" + r.selector);
        return out;
    }
    std::string label(uint32_t obj) const {
        auto it = labels.find(obj);
        // A receiver that listener did not make shows as "?", so a stray delivery fails the
        // comparison with a readable text.
        return it == labels.end() ? "?" : it->second;
    }
    uint32_t listener(const std::string& name, uint32_t cls = 0) {
        const uint32_t obj = object(cls ? cls : test_class);
        labels[obj] = name;
        return obj;
    }

    uint32_t center = 0;
    std::map<uint32_t, std::string> labels;
};

TEST_F(Notifications, FiltersByNameAndObjectInRegistrationOrder) {
    answer(test_class, "heard:");
    const uint32_t sender = object(test_class), stranger = object(test_class);
    const uint32_t all = listener("all"), named = listener("named"), from_sender = listener("from"),
                   empty = listener("empty");
    observe(all, "heard:", nullptr);
    observe(named, "heard:", "Go");
    observe(from_sender, "heard:", "Go", sender);
    observe(empty, "heard:", "");

    struct Case {
        const char* name;
        uint32_t from;
        std::vector<std::string> heard;
    };
    // Posting "Go" from 0 leaves out from_sender: a post without an object is no wildcard, and a
    // filter with an object needs exactly that object.
    const Case cases[] = {
        {"Go", sender, {"all:heard:", "named:heard:", "from:heard:"}},
        {"Go", stranger, {"all:heard:", "named:heard:"}},
        {"Go", 0, {"all:heard:", "named:heard:"}},
        {"go", sender, {"all:heard:"}},  // names compare case-sensitive
        {"Stop", 0, {"all:heard:"}},
        // A nil name is the empty name: only the nameless and the empty filter match.
        {nullptr, sender, {"all:heard:", "empty:heard:"}},
    };
    for (const Case& c : cases) {
        received.clear();
        post(c.name, c.from);
        EXPECT_EQ(deliveries(), c.heard) << (c.name ? c.name : "nil");
    }
}

TEST_F(Notifications, EveryReceiverGetsTheOneNotificationWithItsNameAndObject) {
    const uint32_t sender = object(other_class);
    std::vector<std::pair<std::string, uint32_t>> seen;
    auto look = [&] {
        // The third register holds the first argument after the receiver and the selector. It is
        // copied out first because the two sends below need the registers for their own arguments.
        const uint32_t note = cpu.r[2];
        seen.emplace_back(qvx::nsstring_to_string(machine, send(note, "name")).value_or("<none>"),
                          send(note, "object"));
    };
    answer(test_class, "first:", look);
    answer(test_class, "second:", look);
    const uint32_t a = listener("a"), b = listener("b");
    observe(a, "first:", "Ping");
    observe(b, "second:", nullptr);
    post("Ping", sender);

    ASSERT_EQ(received.size(), 2u);
    // The same address in both deliveries shows that one object is made for the post, not one for
    // each observer.
    EXPECT_EQ(received[0].argument, received[1].argument);
    EXPECT_EQ(qvx::class_name(machine, qvx::object_class(machine, received[0].argument)), "NSNotification");
    EXPECT_THAT(seen, ElementsAre(std::pair<std::string, uint32_t>{"Ping", sender},
                                  std::pair<std::string, uint32_t>{"Ping", sender}));
    // name and object of any other object answer nothing.
    EXPECT_EQ(send(sender, "name"), 0u);
    // The class alone is not enough: an NSNotification that no post made has no name or object to
    // answer with.
    EXPECT_EQ(send(object(class_named("NSNotification")), "name"), 0u);
    EXPECT_EQ(send(object(class_named("NSNotification")), "object"), 0u);
    // A new name object for every post.
    post("Ping", sender);
    // received was not cleared, so the first post fills entries 0 and 1 and entry 2 is the first
    // delivery of the second post.
    EXPECT_NE(received[2].argument, received[0].argument);
}

TEST_F(Notifications, TwiceRegisteredTwiceDeliveredAndRemovedTogether) {
    answer(test_class, "heard:");
    const uint32_t twice = listener("twice"), other = listener("other");
    observe(twice, "heard:", "N");
    observe(other, "heard:", "N");
    // This second record of the same observer has no name filter, so it matches "N" too and is
    // delivered at its own place, after other.
    observe(twice, "heard:", nullptr);
    post("N");
    EXPECT_THAT(deliveries(), ElementsAre("twice:heard:", "other:heard:", "twice:heard:"));

    received.clear();
    send(center, "removeObserver:", {twice});
    post("N");
    EXPECT_THAT(deliveries(), ElementsAre("other:heard:"));

    // removeObserver:name:object: removes every record of the observer,
    // whatever name and object it is given.
    observe(twice, "heard:", "N");
    observe(twice, "heard:", "M");
    send(center, "removeObserver:name:object:", {twice, string("M"), object(test_class)});
    received.clear();
    post("N");
    post("M");
    EXPECT_THAT(deliveries(), ElementsAre("other:heard:"));
    // The one record left is that of other; the post of "M" above reached nobody because other
    // listens for "N".
    EXPECT_EQ(machine.app.observers.size(), 1u);
}

TEST_F(Notifications, AnyObjectAnswersAsTheOneCentre) {
    answer(test_class, "heard:");
    EXPECT_EQ(send(class_named("NSNotificationCenter"), "defaultCenter"), center);
    // Registering through one instance and posting through the other, both ways round, shows that
    // the observer list belongs to the machine and not to a centre object.
    const uint32_t another = object(class_named("NSNotificationCenter"));
    send(another, "addObserver:selector:name:object:", {listener("a"), sel("heard:"), string("N"), 0});
    post("N");
    send(another, "postNotificationName:object:", {string("N"), 0});
    EXPECT_THAT(deliveries(), ElementsAre("a:heard:", "a:heard:"));
}

TEST_F(Notifications, ChangesDuringDeliveryCountFromTheNextPost) {
    const uint32_t leaver = listener("leaver"), late = listener("late"), stayer = listener("stayer");
    // The first observer removes itself and the third, and adds a new one.
    answer(test_class, "heard:", [&] {
        // All three observers share this method, so the receiver in r0 decides. Without the test,
        // the delivery to stayer would make the changes again and register late a second time.
        if (cpu.r[0] != leaver) return;
        send(center, "removeObserver:", {leaver});
        send(center, "removeObserver:", {stayer});
        observe(late, "heard:", nullptr);
    });
    observe(leaver, "heard:", "N");
    observe(stayer, "heard:", "N");
    post("N");
    // The receivers are settled when the post begins: stayer is still served after its removal,
    // and late is not, though its nil name would match.
    EXPECT_THAT(deliveries(), ElementsAre("leaver:heard:", "stayer:heard:"));
    received.clear();
    post("N");
    EXPECT_THAT(deliveries(), ElementsAre("late:heard:"));
}

TEST_F(Notifications, DeliveryGoesOnPastObserversWithoutTheMethod) {
    answer(test_class, "heard:");
    const uint32_t deaf = listener("deaf", other_class), hearing = listener("hearing");
    observe(deaf, "heard:", "N");
    observe(0, "heard:", "N");  // a nil observer receives nothing
    observe(hearing, "heard:", "N");
    post("N");
    EXPECT_THAT(deliveries(), ElementsAre("hearing:heard:"));
    // The miss is filed under NSObject, not under the class of deaf. Its count of 1 also shows
    // that the nil observer is not counted as a miss.
    ASSERT_TRUE(machine.objc.missing.contains("-[NSObject heard:]"));
    EXPECT_EQ(machine.objc.missing.at("-[NSObject heard:]").count, 1u);
}

TEST_F(Notifications, NoMatchMakesNothing) {
    answer(test_class, "heard:");
    observe(listener("a"), "heard:", "Other");
    observe(listener("b"), "heard:", "N", object(test_class));
    // Both objects are made before the readings below, since making them takes heap itself. For
    // the same reason the second post passes a host text instead of calling string again.
    const uint32_t name = string("N"), stranger = object(other_class);
    const uint64_t in_use = machine.heap.bytes_in_use;
    const uint32_t bump = machine.heap.bump;
    const size_t objects = machine.objc.objects.size();
    // Observer "a" fails on the name and "b" on the object, so neither post has a receiver and no
    // notification object may be made.
    send(center, "postNotificationName:object:", {name, 0});
    qvx::post_notification(machine, cpu, "N", stranger);
    EXPECT_THAT(received, IsEmpty());
    EXPECT_EQ(machine.objc.objects.size(), objects);
    EXPECT_EQ(machine.heap.bytes_in_use, in_use);
    EXPECT_EQ(machine.heap.bump, bump);
}

TEST_F(Notifications, RegistersOfThePosterAreKept) {
    answer(test_class, "heard:");
    observe(listener("a"), "heard:", nullptr);
    // These are registers an ARM call may change. Each gets its own value, so a swap would show as
    // well as a loss, and the post is a direct host call because send would load registers of its
    // own.
    cpu.r[0] = 0x10;
    cpu.r[1] = 0x11;
    cpu.r[2] = 0x12;
    cpu.r[3] = 0x13;
    cpu.r[12] = 0x1C;
    cpu.r[14] = 0x1E;
    qvx::post_notification(machine, cpu, "N", 0);
    // Without a delivery the registers would be kept trivially, so the test first makes sure that
    // one took place.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_THAT((std::vector<uint32_t>{cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3], cpu.r[12], cpu.r[14]}),
                ElementsAre(0x10, 0x11, 0x12, 0x13, 0x1C, 0x1E));
}

}  // namespace
