// The view model through the messages a game sends: geometry with structure
// results, NIB-decoded views, subview order, the window of a view, the views
// of view controllers and the layer a view class asks for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "objc/host_objects.h"
#include "objc/main_nib.h"
#include "objc/nib_state.h"
#include "uikit/views.h"
#include "uikit_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Rect = std::array<float, 4>;

// Floats go into messages and come back from them as raw words: 1.0f is 0x3F800000.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

class ViewsTest : public uikit_test::UikitTest {
protected:
    // One fixed guest address for structure results. The next structure send overwrites it, so
    // stret() copies the values out.
    static constexpr uint32_t kResult = 0x3000;

    // Allocates without any init, so a view made this way has no record in app.views yet.
    uint32_t new_of(const std::string& cls) { return object(class_named(cls)); }
    // Answers what initWithFrame: returned. The frame goes as four words in the order x, y, width,
    // height, and {} stands for a frame of zeros.
    uint32_t view_with_frame(const Rect& f, const std::string& cls = "UIView") {
        return send(new_of(cls), "initWithFrame:", {bits(f[0]), bits(f[1]), bits(f[2]), bits(f[3])});
    }
    // An objc_msgSend_stret send: the result address in r0, the receiver in r1.
    std::vector<float> stret(uint32_t receiver, const std::string& name, uint32_t count) {
        // All four words are filled even when only two will be read, so a test can look at word 2
        // afterwards and see whether a point wrote past its end.
        for (uint32_t i = 0; i < 4; ++i) put_word(kResult + 4 * i, 0xDEADBEEF);
        cpu.r[0] = kResult;
        cpu.r[1] = receiver;
        cpu.r[2] = sel(name);
        qvx::msg_send(machine, cpu, qvx::SendMode::Stret);
        std::vector<float> out;
        // count is in words: 4 for a rectangle, 2 for a point.
        for (uint32_t i = 0; i < count; ++i) out.push_back(std::bit_cast<float>(word(kResult + 4 * i)));
        return out;
    }
    std::vector<float> frame(uint32_t v) { return stret(v, "frame", 4); }
    // Copies the handles, so the result does not change with later messages. An answer that is not
    // an array fails the test but gives an empty list, and the test can go on.
    std::vector<uint32_t> subviews(uint32_t v) {
        const auto* array = qvx::host_object_as<qvx::HostArray>(machine, send(v, "subviews"));
        EXPECT_NE(array, nullptr);
        return array ? array->items : std::vector<uint32_t>{};
    }
};

// A case makes a view with `start`, sends one setter with `args`, and then expects the three views
// of the same geometry. args has 4 floats for a rectangle setter and 2 for the centre.
struct GeometryCase {
    const char* what;
    Rect start;
    const char* selector;  // "" for none
    std::vector<float> args;
    Rect frame;
    std::vector<float> bounds;
    std::vector<float> centre;
};

TEST_F(ViewsTest, GeometryKeepsOnlyTheFrame) {
    // Bounds and centre are worked out from the frame: {5, 6, 100, 50} has centre 5 + 50 = 55 and
    // 6 + 25 = 31. setBounds: keeps the centre, so shrinking 320 by 480 to 100 by 50 around (160,
    // 240) moves the origin to 160 - 50 = 110 and 240 - 25 = 215. The bounds origin (10, 20) is
    // not kept and reads back as 0.
    const GeometryCase cases[] = {
        {"initWithFrame:", {5, 6, 100, 50}, "", {}, {5, 6, 100, 50}, {0, 0, 100, 50}, {55, 31}},
        {"bounds origin ignored, centre kept", {0, 0, 320, 480}, "setBounds:", {10, 20, 100, 50},
         {110, 215, 100, 50}, {0, 0, 100, 50}, {160, 240}},
        {"centre keeps the size", {0, 0, 100, 50}, "setCenter:", {160, 240}, {110, 215, 100, 50},
         {0, 0, 100, 50}, {160, 240}},
        {"setFrame:", {1, 2, 3, 4}, "setFrame:", {-10, 20.5f, 64, 32}, {-10, 20.5f, 64, 32}, {0, 0, 64, 32},
         {22, 36.5f}},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t v = view_with_frame(c.start);
        // An empty selector checks the view just as initWithFrame: left it.
        if (*c.selector) {
            std::vector<uint32_t> words;
            for (float f : c.args) words.push_back(bits(f));
            send(v, c.selector, words);
        }
        EXPECT_THAT(frame(v), ElementsAreArray(c.frame));
        EXPECT_THAT(stret(v, "bounds", 4), ElementsAreArray(c.bounds));
        EXPECT_THAT(stret(v, "center", 2), ElementsAreArray(c.centre));
        // This reads what the "center" send just above left in memory, so another structure send
        // must not come between them.
        EXPECT_EQ(word(kResult + 8), 0xDEADBEEFu);  // a point is two words
    }
}

TEST_F(ViewsTest, ViewsWithoutRecordsReadAsZerosAndIgnoreSetters) {
    const uint32_t init = send(new_of("UIView"), "init");
    EXPECT_THAT(frame(init), ElementsAre(0, 0, 0, 0));
    EXPECT_THAT(stret(init, "center", 2), ElementsAre(0, 0));

    const uint32_t bare = new_of("UIView");  // never initialised
    // Setters do nothing on a view without a record and do not create one, as the check of
    // app.views at the end of this group confirms.
    send(bare, "setFrame:", {bits(1), bits(2), bits(3), bits(4)});
    send(bare, "setHidden:", {1});
    EXPECT_THAT(frame(bare), ElementsAre(0, 0, 0, 0));
    EXPECT_THAT(stret(bare, "center", 2), ElementsAre(0, 0));
    EXPECT_EQ(send(bare, "isHidden"), 0u);
    EXPECT_EQ(send(bare, "layer"), 0u);
    EXPECT_EQ(send(bare, "superview"), 0u);
    // Even without a record the answer is an array, only empty; the helper would report a nil.
    EXPECT_THAT(subviews(bare), IsEmpty());
    // Comes after the getters on purpose: merely asking must not insert a record for the view.
    EXPECT_FALSE(machine.app.views.contains(bare));

    // A structure selector sent as a plain message leaves the receiver whole.
    const uint32_t v = view_with_frame({1, 2, 3, 4});
    // In a plain send r0 holds the receiver, where a structure send has the result address. A
    // rectangle written there would overwrite the object, beginning with this first word, which
    // names its class.
    const uint32_t isa = word(v);
    send(v, "frame");
    EXPECT_EQ(word(v), isa);
}

TEST_F(ViewsTest, SubviewOrderMovesOnlyOnAdd) {
    const uint32_t top = view_with_frame({0, 0, 320, 480});
    const uint32_t a = view_with_frame({}), b = view_with_frame({}), c = view_with_frame({});
    // Each add appends, so the list runs from the back-most view to the front-most.
    for (uint32_t v : {a, b, c}) send(top, "addSubview:", {v});
    EXPECT_THAT(subviews(top), ElementsAre(a, b, c));
    send(top, "addSubview:", {c});  // already the front-most
    EXPECT_THAT(subviews(top), ElementsAre(a, b, c));
    // Adding a view that is already a subview moves it to the end and does not list it twice.
    send(top, "addSubview:", {a});
    EXPECT_THAT(subviews(top), ElementsAre(b, c, a));
    // Neither message changes the order. Both views are placed so that a real move would show: b
    // is at the back and a at the front.
    send(top, "bringSubviewToFront:", {b});
    send(top, "sendSubviewToBack:", {a});
    EXPECT_THAT(subviews(top), ElementsAre(b, c, a));
    // Adding nil leaves the list as it was.
    send(top, "addSubview:", {0});
    EXPECT_THAT(subviews(top), ElementsAre(b, c, a));

    // Moving to another superview takes it from the first one's list.
    const uint32_t other = view_with_frame({});
    send(other, "addSubview:", {c});
    EXPECT_THAT(subviews(top), ElementsAre(b, a));
    // Both sides of the link have to change together: the old list loses c, and c names its new
    // superview.
    EXPECT_EQ(send(c, "superview"), other);

    send(b, "removeFromSuperview");
    EXPECT_THAT(subviews(top), ElementsAre(a));
    EXPECT_EQ(send(b, "superview"), 0u);
    send(b, "removeFromSuperview");  // twice: nothing more
    EXPECT_THAT(subviews(top), ElementsAre(a));
}

TEST_F(ViewsTest, WindowIsTheNearestWindowAbove) {
    // A game's subclass of UIWindow, so the search has to accept subclasses and not just UIWindow
    // itself.
    const uint32_t game_window_class =
        put_game_class(0x2200, "GameWindow", class_named("UIWindow"));
    const uint32_t window = view_with_frame({0, 0, 320, 480}, "GameWindow");
    const uint32_t middle = view_with_frame({}), inner = view_with_frame({});
    send(window, "addSubview:", {middle});
    send(middle, "addSubview:", {inner});
    EXPECT_EQ(qvx::object_class(machine, window), game_window_class);
    // The search follows superview links upwards, inner to middle to window, and starts with the
    // view itself, so a window answers itself. A view with no window above it answers 0.
    EXPECT_EQ(send(inner, "window"), window);
    EXPECT_EQ(send(middle, "window"), window);
    EXPECT_EQ(send(window, "window"), window);
    EXPECT_EQ(send(view_with_frame({}), "window"), 0u);
    // A superview loop ends after 64 steps.
    machine.app.views[middle].superview = inner;
    // With both links written straight into the records, inner and middle are each other's
    // superview and no window is on the path. Only the step limit ends the search, and the answer
    // is then 0.
    machine.app.views[inner].superview = middle;
    EXPECT_EQ(send(inner, "window"), 0u);
}

TEST_F(ViewsTest, KeyWindowShowsAHiddenWindow) {
    const uint32_t window = view_with_frame({0, 0, 320, 480}, "UIWindow");
    send(window, "setHidden:", {0x100});  // only the low byte counts
    EXPECT_EQ(send(window, "isHidden"), 0u);
    // The window is hidden first so that makeKeyAndVisible has something to undo.
    send(window, "setHidden:", {1});
    EXPECT_EQ(send(window, "isHidden"), 1u);
    send(window, "makeKeyAndVisible");
    EXPECT_EQ(machine.app.key_window, window);
    EXPECT_EQ(send(window, "isHidden"), 0u);
    const uint32_t second = view_with_frame({}, "UIWindow");
    // There is one key window at a time, so the second replaces the first.
    send(second, "makeKeyWindow");
    EXPECT_EQ(machine.app.key_window, second);
}

// Records a class method of a game class as a host function.
void answer_class_method(qvx::Machine& m, uint32_t cls, const std::string& selector, qvx::NativeMethod body) {
    // The cache key uses the first word of the class object, its metaclass, because class methods
    // are looked up there. Keying on cls itself would register an instance method. The selector is
    // registered by name, so a later send of that name finds the same entry.
    m.objc.imp_cache[qvx::imp_cache_key(qvx::read_guest_u32(m.mem, cls), qvx::sel_register_name(m, selector))] = {
        qvx::ResolvedImp::Native, 0, body};
}

TEST_F(ViewsTest, LayersOfTheClassTheViewClassAsksFor) {
    const uint32_t game_view = put_game_class(0x2200, "GameView", class_named("UIView"));
    answer_class_method(machine, game_view, "layerClass",
                        [](qvx::Machine& m, Cpu&, const qvx::MsgArgs&) { return qvx::class_by_name(m, "CAEAGLLayer"); });
    const uint32_t v = view_with_frame({0, 0, 320, 480}, "GameView");
    // The view sends layerClass to its own class, so the override decides which class the layer
    // has, and the layer's delegate is the view.
    const uint32_t layer = send(v, "layer");
    EXPECT_EQ(qvx::object_class(machine, layer), class_named("CAEAGLLayer"));
    EXPECT_EQ(send(layer, "delegate"), v);
    EXPECT_THAT(stret(layer, "bounds", 4), ElementsAre(0, 0, 320, 480));
    // The layer's bounds are taken from the view's frame as it is now: the size 100 by 200 follows
    // the change, and the origin (10, 10) reads as 0.
    send(v, "setFrame:", {bits(10), bits(10), bits(100), bits(200)});
    EXPECT_THAT(stret(layer, "bounds", 4), ElementsAre(0, 0, 100, 200));

    EXPECT_EQ(send(layer, "isOpaque"), 0u);
    send(layer, "setOpaque:", {1});
    EXPECT_EQ(send(layer, "isOpaque"), 1u);
    const uint32_t properties = string("props");
    send(layer, "setDrawableProperties:", {properties});
    EXPECT_EQ(send(layer, "drawableProperties"), properties);
    EXPECT_EQ(send(layer, "contentsScale"), bits(1.0f));

    // A plain view's layer is a CALayer; a layer without a record reads as zeros.
    EXPECT_EQ(qvx::object_class(machine, send(view_with_frame({}), "layer")), class_named("CALayer"));
    // Allocated directly and not by a view, so it has no record: the setter is ignored and the
    // getters answer zeros.
    const uint32_t stray = new_of("CALayer");
    send(stray, "setOpaque:", {1});
    EXPECT_EQ(send(stray, "isOpaque"), 0u);
    EXPECT_EQ(send(stray, "delegate"), 0u);
    EXPECT_THAT(stret(stray, "bounds", 4), ElementsAre(0, 0, 0, 0));

    // A second initialisation replaces the record and drops its subviews.
    send(v, "addSubview:", {view_with_frame({})});
    send(v, "initWithFrame:", {bits(0), bits(0), bits(5), bits(5)});
    EXPECT_THAT(subviews(v), IsEmpty());
    // The new record comes with a layer of its own, so the handle obtained before no longer
    // matches.
    EXPECT_NE(send(v, "layer"), layer);
}

TEST_F(ViewsTest, ControllerViewsLoadOnce) {
    const uint32_t controller_class = put_game_class(0x2200, "GameController", class_named("UIViewController"));
    // Records each viewDidLoad, which lets the test count how often a view is loaded.
    answer(controller_class, "viewDidLoad");
    const uint32_t controller = send(object(controller_class), "init");
    // Asking whether the view is loaded must not load it; the first "view" message does.
    EXPECT_EQ(send(controller, "isViewLoaded"), 0u);
    const uint32_t view = send(controller, "view");
    EXPECT_EQ(qvx::object_class(machine, view), class_named("UIView"));
    EXPECT_THAT(frame(view), ElementsAre(0, 0, 320, 480));
    EXPECT_EQ(send(controller, "view"), view);
    EXPECT_EQ(send(controller, "isViewLoaded"), 1u);
    // Two "view" messages gave exactly one viewDidLoad. The argument is copied from the record
    // itself, so the receiver, the selector and the number of messages are what is checked.
    EXPECT_THAT(received, ElementsAre(uikit_test::Received{controller, "viewDidLoad", received[0].argument}));

    // A view set before the first question is answered without loading.
    received.clear();
    const uint32_t other = send(object(controller_class), "init");
    const uint32_t mine = view_with_frame({});
    send(other, "setView:", {mine});
    EXPECT_EQ(send(other, "view"), mine);
    EXPECT_THAT(received, IsEmpty());

    // A game loadView that sets its own view.
    const uint32_t loading_class = put_game_class(0x2300, "LoadingController", class_named("UIViewController"));
    const uint32_t loading = send(object(loading_class), "init");
    const uint32_t made = view_with_frame({0, 0, 10, 10});
    // The action runs in the middle of the "view" message and sends setView: to the same
    // controller, so the answer has to be read after loadView returns.
    answer(loading_class, "loadView", [&] { send(loading, "setView:", {made}); });
    EXPECT_EQ(send(loading, "view"), made);
    // setView: nil still counts as loaded.
    const uint32_t empty = send(object(loading_class), "init");
    actions.clear();
    // Being loaded is kept apart from the view handle: after setView: with nil, isViewLoaded is 1
    // while the view is 0.
    send(empty, "setView:", {0});
    EXPECT_EQ(send(empty, "isViewLoaded"), 1u);
    EXPECT_EQ(send(empty, "view"), 0u);
}

// NIB objects: 0 root, 1 the view being decoded, 2 its subviews array, 3 and
// 4 the subviews, 5 a controller with 1 as its view.
std::vector<uint8_t> floats_data(std::initializer_list<float> values) {
    // One leading byte comes before the floats, so a rectangle is 17 bytes long and a point 9.
    std::vector<uint8_t> data{0x06};
    for (float f : values) {
        const uint32_t w = std::bit_cast<uint32_t>(f);
        // Little-endian, lowest byte first: 160.0f is 0x43200000 and is stored as 00 00 20 43.
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return data;
}

// An empty optional leaves the key out of the NIB object altogether. hidden is a whole NibValue
// and not a bool, so that a value of the wrong type can be tried.
struct NibViewCase {
    const char* what;
    std::optional<std::vector<uint8_t>> bounds, centre;
    std::optional<qvx::NibValue> hidden;
    Rect frame;
    bool is_hidden;
};

TEST_F(ViewsTest, NibViewsTakeBoundsCentreHiddenAndSubviews) {
    // The origin is the centre less half the size: centre (160, 250) with 320 by 480 gives 0 and
    // 250 - 240 = 10. Without a centre the origin is 0, and the bounds origin (7, 9) is dropped.
    // Bounds of only three floats count as a zero size, so the centre (10, 20) becomes the origin
    // itself. An int8_t of 1 does not hide the view.
    const NibViewCase cases[] = {
        {"bounds and centre", floats_data({0, 0, 320, 480}), floats_data({160, 240}), std::nullopt, {0, 0, 320, 480},
         false},
        {"centre lower", floats_data({0, 0, 320, 480}), floats_data({160, 250}), std::nullopt, {0, 10, 320, 480}, false},
        {"no centre: origin 0", floats_data({7, 9, 100, 40}), std::nullopt, std::nullopt, {0, 0, 100, 40}, false},
        {"bounds too short", floats_data({0, 0, 320}), floats_data({10, 20}), std::nullopt, {10, 20, 0, 0}, false},
        {"hidden", floats_data({0, 0, 2, 2}), std::nullopt, qvx::NibValue{true}, {0, 0, 2, 2}, true},
        {"hidden false", floats_data({0, 0, 2, 2}), std::nullopt, qvx::NibValue{false}, {0, 0, 2, 2}, false},
        {"hidden not a boolean", floats_data({0, 0, 2, 2}), std::nullopt, qvx::NibValue{int8_t{1}}, {0, 0, 2, 2},
         false},
    };
    for (const NibViewCase& c : cases) {
        SCOPED_TRACE(c.what);
        qvx::NibObject view{"UIView", {}};
        if (c.bounds) view.values.push_back({"UIBounds", *c.bounds});
        if (c.centre) view.values.push_back({"UICenter", *c.centre});
        if (c.hidden) view.values.push_back({"UIHidden", *c.hidden});
        view.values.push_back({"UISubviews", qvx::NibObjectRef{2}});
        // The position in this list is the number a NibObjectRef uses, so inserting or reordering
        // entries would redirect the references. The array lists its elements by repeating one
        // key, once for each subview.
        std::vector<qvx::NibObject> objects = {
            {"NSObject", {}},
            view,
            {"NSMutableArray", {{"UINibEncoderEmptyKey", qvx::NibObjectRef{3}}, {"UINibEncoderEmptyKey", qvx::NibObjectRef{4}}}},
            {"UIView", {{"UIBounds", floats_data({0, 0, 10, 10})}}},
            {"UIView", {}},
            {"UIViewController", {{"UIView", qvx::NibObjectRef{1}}}},
        };
        qvx::NibState nib;
        // One slot for each object, all empty because none has been made yet. It is sized before
        // the next line moves `objects` away.
        nib.instances.assign(objects.size(), std::nullopt);
        nib.objects = std::move(objects);
        nib.decoder = new_of("UINibDecoder");
        machine.objc.nib = std::move(nib);

        // Only the controller is asked for. Its view, the subviews array and the two subviews are
        // made by following the references from 5 to 1, 2, 3 and 4.
        const uint32_t controller = qvx::nib_instantiate_object(machine, cpu, 5);
        // The NIB state is dropped before the checks, so they read what decoding stored in the
        // views and cannot fall back on the NIB.
        machine.objc.nib.reset();
        const uint32_t v = send(controller, "view");
        ASSERT_NE(v, 0u);
        EXPECT_THAT(frame(v), ElementsAreArray(c.frame));
        EXPECT_EQ(send(v, "isHidden"), c.is_hidden ? 1u : 0u);
        const std::vector<uint32_t> children = subviews(v);
        // Stops here if a child is missing, because the next lines index the list. The order is
        // that of the array: the view with bounds first, the one without any values second.
        ASSERT_EQ(children.size(), 2u);
        EXPECT_THAT(frame(children[0]), ElementsAre(0, 0, 10, 10));
        EXPECT_EQ(send(children[1], "superview"), v);
    }
    EXPECT_THAT(received, IsEmpty());  // no viewDidLoad for a NIB view

    // Outside a NIB, initWithCoder: makes a zero frame and reads nothing more.
    const uint32_t coded = send(new_of("UIView"), "initWithCoder:", {0});
    EXPECT_THAT(frame(coded), ElementsAre(0, 0, 0, 0));
}

}  // namespace
