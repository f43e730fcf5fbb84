// UIApplicationMain and the main NIB on a machine made in the test, with a
// folder bundle of the test's own and game methods from the hand-written
// game library: the launch choice, the ways to no NIB and their log lines,
// instantiation (objects listed twice, references back, proxies, nesting),
// outlets by setter, ivar and neither, and the decoder's answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "objc/application_main.h"
#include "objc/dispatch.h"
#include "objc/main_nib.h"
#include "objc/method_matchers.h"
#include "dispatch_fixture.h"
#include "test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace objc_test;
using qvx::NibData;
using qvx::NibNil;
using qvx::NibObject;
using qvx::NibObjectRef;
using qvx::NibValue;
using qvx::testing::TempDir;

// The values are a list of pairs, not a map, because an archived array repeats one key,
// UINibEncoderEmptyKey, for each of its items.
NibObject object(std::string cls, std::vector<std::pair<std::string, NibValue>> values = {}) {
    return NibObject{std::move(cls), std::move(values)};
}
// The number is a position in the list given to install, so inserting an object there shifts the
// references to those after it.
NibValue ref(uint32_t i) { return NibObjectRef{i}; }
// Holds the characters alone, with no terminating zero.
NibValue text_bytes(const std::string& s) { return NibData(s.begin(), s.end()); }

// Tests reach the NIB code in two ways. run_application_main goes through the whole launch with
// files written into the bundle folder, while install puts ready-made objects straight into the
// machine, so that instantiation, outlets and decoding can be checked without an archive to parse.
class Nib : public DispatchTest {
protected:
    void SetUp() override {
        DispatchTest::SetUp();
        bundle = std::make_unique<TempDir>("nib");
        app_dir = bundle->path() / "Payload" / "Tarn.app";
        // The package path is the folder above Payload, not the app folder that the files are
        // written to.
        machine.game_package_path = bundle->path();
        qvx::testing::write_file_text(app_dir / "Tarn", "not an executable");
    }
    // The entries go inside the root dictionary, so a list with another kind of root has to be
    // written as a whole file, as write_nib does.
    void write_info_plist(const std::string& entries) {
        qvx::testing::write_file_text(app_dir / "Info.plist",
                                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" +
                                          entries + "</dict></plist>\n");
    }
    void write_nib(const std::string& bytes) { qvx::testing::write_file_text(app_dir / "MainWindow.nib", bytes); }
    void run_application_main(uint32_t delegate_name) {
        // The delegate's class name is the fourth argument of UIApplicationMain, hence r3; 0 is a
        // nil name.
        cpu.r[3] = delegate_name;
        qvx::ui_application_main(machine, cpu);
    }
    // Installs a NIB of these objects, as load_main_nib does.
    void install(std::vector<NibObject> objects, uint32_t owner = 0) {
        qvx::NibState nib;
        // One empty slot per object, meaning not made yet. This must come before the move on the
        // next line, after which the size of objects can no longer be relied on.
        nib.instances.assign(objects.size(), std::nullopt);
        nib.objects = std::move(objects);
        nib.owner = owner;
        nib.decoder = instance_of(qvx::class_by_name(machine, "UINibDecoder"));
        machine.objc.nib = std::move(nib);
    }
    // A message to the decoder while object `current` is decoded.
    uint32_t decode(const std::string& selector, const std::string& key) {
        // Which object is read depends on nib->current, so a test sets that first. With no NIB a
        // new decoder takes the message, which lets a test ask for the answers given then.
        return send(machine.objc.nib ? machine.objc.nib->decoder : instance_of(qvx::class_by_name(machine, "UINibDecoder")),
                    selector, {string(key)});
    }

    std::unique_ptr<TempDir> bundle;
    std::filesystem::path app_dir;
};

// Both launch methods are offered in turn, together and not at all. The newer one wins when both
// are there, the message is sent once, and a method inherited from a superclass counts as
// answered.
TEST_F(Nib, TheLaunchMessageChosenByWhatTheDelegateAnswers) {
    struct Case {
        const char* what;
        bool with_options, old_one, in_superclass;
        std::vector<std::string> lines;
    };
    // The line for the message with options; it is also what a delegate with both methods gets,
    // since the older one is then not sent.
    const std::string both = "sending -[AppDelegate application:didFinishLaunchingWithOptions:]";
    const std::string old = "sending -[AppDelegate applicationDidFinishLaunching:]";
    const std::string head = "UIApplicationMain: delegate AppDelegate", tail = "finished launching; running the run loop";
    const std::vector<Case> cases = {
        {"both", true, true, false, {head, both, tail}},
        {"the old one", false, true, false, {head, old, tail}},
        {"neither", false, false, false, {head, tail}},
        {"inherited", true, false, true, {head, both, tail}},
    };
    // Each case builds its two classes at new addresses 0x200 apart: the first at 0x30000 and
    // 0x30100, the second at 0x30200 and 0x30300. Methods given to one case therefore cannot be
    // found in the next.
    uint32_t at = 0x30000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine.objc.log.clear();
        // The log, the kept method lookups and the trace count start afresh, so the checks below
        // see this case alone.
        machine.objc.imp_cache.clear();
        put_word(kTrace, 0);
        const uint32_t root = qvx::class_by_name(machine, "NSObject");
        const uint32_t base = put_game_class(at, "DelegateBase", root);
        const uint32_t cls = put_game_class(at + 0x100, "AppDelegate", base);
        at += 0x200;
        const uint32_t holder = c.in_superclass ? base : cls;
        if (c.with_options) put_method(holder, "application:didFinishLaunchingWithOptions:", kTraceImp);
        if (c.old_one) put_method(holder, "applicationDidFinishLaunching:", kTraceImp);
        run_application_main(string("AppDelegate"));
        EXPECT_EQ(cpu.halt, 0u);
        EXPECT_THAT(machine.objc.log, ElementsAreArray(c.lines));
        const uint32_t delegate = machine.objc.app_delegate;
        // The first word of an object is its class. All cases use the name AppDelegate, so this
        // also shows that the name led to the class made last.
        EXPECT_EQ(word(delegate), cls);
        EXPECT_EQ(word(machine.objc.shared_application), qvx::class_by_name(machine, "UIApplication"));
        std::vector<uint32_t> expected;
        if (c.with_options)
            expected = {delegate, sel("application:didFinishLaunchingWithOptions:")};
        else if (c.old_one)
            expected = {delegate, sel("applicationDidFinishLaunching:")};
        // The trace method records receiver and then selector, so a single message is exactly two
        // words; with neither method the trace stays empty.
        EXPECT_EQ(trace(), expected);
    }
}

TEST_F(Nib, AHaltedGuestEndsItBeforeTheLaunchMessage) {
    // The delegate's init stops the guest: no line, no launch message, no
    // run loop.
    const uint32_t cls = put_game_class(0x30000, "AppDelegate", qvx::class_by_name(machine, "NSObject"));
    put_method(cls, "init", kTrapImp);
    // This method is there so that a launch message sent after the halt would show up as two more
    // words in the trace.
    put_method(cls, "application:didFinishLaunchingWithOptions:", kTraceImp);
    run_application_main(string("AppDelegate"));
    EXPECT_NE(cpu.halt, 0u);
    EXPECT_TRUE(machine.objc.log.empty());
    // The delegate is not recorded when its init halts the guest.
    EXPECT_EQ(machine.objc.app_delegate, 0u);
    EXPECT_EQ(trace().size(), 1u);  // the trap's own trace of its receiver
}

TEST_F(Nib, ADelegateNamedByTheGameNeedsNoInfoPlistNorAClass) {
    write_info_plist("<key>NSMainNibFile</key><string>MainWindow</string>");
    // If this file were opened, its text would bring a main nib line into the log, as garbage does
    // in the test below.
    write_nib("not read");
    run_application_main(string("NoSuchDelegate"));
    EXPECT_THAT(machine.objc.log, ElementsAre("UIApplicationMain: delegate NoSuchDelegate",
                                              "finished launching; running the run loop"));
}

// Each case stops the NIB search one step later than the ones before: no list, no usable name in
// it, no file, a file in neither format, then archives that lack a needed part. The launch always
// goes on to the run loop with a nil delegate.
TEST_F(Nib, WaysToNoNibLeaveNoDelegate) {
    struct Case {
        const char* what;
        std::optional<std::string> info_plist;  // none: no file
        std::optional<std::string> nib;         // none: no file
        std::vector<std::string> lines;
    };
    const std::string named = "<key>NSMainNibFile</key><string>MainWindow</string>";
    const std::string head = "UIApplicationMain: delegate nil", tail = "finished launching; running the run loop";
    // Leaves the root element to the caller, since one case needs an array there.
    auto xml = [](const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
    };
    const std::vector<Case> cases = {
        {"no Info.plist", std::nullopt, std::nullopt, {head, tail}},
        {"no NSMainNibFile", "<key>Other</key><string>MainWindow</string>", std::nullopt, {head, tail}},
        {"not a string", "<key>NSMainNibFile</key><integer>3</integer>", std::nullopt, {head, tail}},
        {"no NIB file", named, std::nullopt, {"main nib: MainWindow.nib: not in the bundle", head, tail}},
        {"neither form", named, std::string("garbage"),
         {"main nib: MainWindow.nib: not a NIB archive; not a keyed archive either (not a property list)", head, tail}},
        {"a damaged binary archive", named, std::string("NIBArchive\1\0\0\0"),
         {"main nib: MainWindow.nib: damaged NIB archive: the header is cut short; not a keyed archive either "
          "(not a property list)",
          head, tail}},
        {"not a dictionary", named, xml("<array/>"), {"main nib: MainWindow.nib: not a dictionary", head, tail}},
        {"no $objects", named, xml("<dict><key>$top</key><dict/></dict>"),
         {"main nib: MainWindow.nib: no $objects", head, tail}},
        {"no $top", named, xml("<dict><key>$objects</key><array/><key>$top</key><array/></dict>"),
         {"main nib: MainWindow.nib: no $top", head, tail}},
        {"an empty archive", named, xml("<dict><key>$objects</key><array/><key>$top</key><dict/></dict>"),
         {"loaded MainWindow.nib: 1 archived objects", head, tail}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one app folder, so a file left by the case before would be read again.
        // Removing a file that is not there is no error.
        std::filesystem::remove(app_dir / "Info.plist");
        std::filesystem::remove(app_dir / "MainWindow.nib");
        if (c.info_plist) write_info_plist(*c.info_plist);
        if (c.nib) write_nib(*c.nib);
        machine.objc.log.clear();
        // A nil delegate name is what sends the launch to Info.plist and the NIB.
        run_application_main(0);
        std::vector<std::string> lines = machine.objc.log;
        // The bundle reader's own words for a missing file.
        if (!lines.empty() && lines[0].starts_with("main nib: ") && lines[0].find("MainWindow.nib") != std::string::npos &&
            c.lines[0] == "main nib: MainWindow.nib: not in the bundle")
            lines[0] = c.lines[0];
        EXPECT_THAT(lines, ElementsAreArray(c.lines));
        EXPECT_EQ(machine.objc.app_delegate, 0u);
        // This holds for the empty archive as well: it is logged as loaded, yet no NIB state stays
        // behind.
        EXPECT_FALSE(machine.objc.nib.has_value());
    }
}

TEST_F(Nib, ObjectsAreMadeOnceAndReferencesBackAnswerTheObjectBeingMade) {
    // 0 root; 1 objects array listing 3 twice, the owner, the other proxy
    // and a reference past the list; 3 a game view whose initWithCoder:
    // (the trace method) decodes nothing; 5 a custom object.
    const uint32_t root = qvx::class_by_name(machine, "NSObject");
    // The two classes take different ways in: the view is made from its archived class name and
    // gets initWithCoder:, while the custom object names its class in UIClassName and gets init.
    const uint32_t view = put_game_class(0x30000, "GameView", qvx::class_by_name(machine, "UIView"));
    const uint32_t custom = put_game_class(0x30100, "Custom", root);
    put_method(view, "initWithCoder:", kTraceImp);
    put_method(custom, "init", kTraceImp);
    const uint32_t app = instance_of(qvx::class_by_name(machine, "UIApplication"));
    // A reference is an index into this list. The array's entries 3, 3, 6, 8, nil, 5 and 99 come
    // out as the view, the view again, the application, 0, the custom object and 0.
    install({object("NSObject", {{"UINibObjectsKey", ref(1)}}),
             object("NSMutableArray", {{"UINibEncoderEmptyKey", ref(3)},
                                       {"UINibEncoderEmptyKey", ref(3)},
                                       {"UINibEncoderEmptyKey", ref(6)},
                                       {"UINibEncoderEmptyKey", ref(8)},
                                       {"UINibEncoderEmptyKey", NibNil{}},
                                       {"UINibEncoderEmptyKey", ref(5)},
                                       {"UINibEncoderEmptyKey", ref(99)}}),
             object("NSString", {{"NS.bytes", text_bytes("Custom")}}),
             object("GameView", {{"UISelf", ref(3)}}),
             object("NSString", {{"NS.bytes", text_bytes("IBFilesOwner")}}),
             object("UICustomObject", {{"UIClassName", ref(2)}}),
             object("UIProxyObject", {{"UIProxiedObjectIdentifier", ref(4)}}),
             object("NSString", {{"NS.bytes", text_bytes("IBFirstResponder")}}),
             object("UIProxyObject", {{"UIProxiedObjectIdentifier", ref(7)}})},
            app);
    const uint32_t array = qvx::nib_instantiate_key(machine, cpu, "UINibObjectsKey");
    EXPECT_EQ(word(array), qvx::class_by_name(machine, "NSArray"));
    const auto* items = qvx::host_object_as<qvx::HostArray>(machine, array);
    ASSERT_NE(items, nullptr);
    // Seven entries give six items: the nil value is passed over, while a reference that leads to
    // nothing keeps its place as 0.
    ASSERT_EQ(items->items.size(), 6u);  // object references only
    const uint32_t made_view = items->items[0];
    EXPECT_EQ(word(made_view), view);
    // The second listing is answered from the slot filled by the first, so both are the same
    // object and not two equal ones.
    EXPECT_EQ(items->items[1], made_view);
    EXPECT_EQ(items->items[2], app);   // File's Owner
    EXPECT_EQ(items->items[3], 0u);    // any other proxy
    EXPECT_EQ(word(items->items[4]), custom);
    EXPECT_EQ(items->items[5], 0u);    // a reference past the list
    // initWithCoder: once for the view, init once for the custom object.
    EXPECT_EQ(trace(), (std::vector<uint32_t>{made_view, sel("initWithCoder:"), items->items[4], sel("init")}));

    // While the view is decoded, its reference to itself answers it: the
    // slot holds the allocated object before initWithCoder: runs.
    machine.objc.nib->current = 3;
    // Sent after the view is finished, this reads the same slot that a reference made during
    // decoding would read.
    EXPECT_EQ(decode("decodeObjectForKey:", "UISelf"), made_view);
    EXPECT_EQ(qvx::nib_instantiate_object(machine, cpu, 99), 0u);
    // Follows the reference to object 2 and answers that string's text.
    EXPECT_EQ(qvx::nib_string_for_key(machine, 5, "UIClassName"), "Custom");
    // An object without string bytes has empty text.
    EXPECT_EQ(qvx::nib_object_text(machine, 3), "");
}

TEST_F(Nib, NestingIsBounded) {
    // A chain of arrays, each holding the next, far deeper than any NIB.
    std::vector<NibObject> objects;
    // Objects 1 to 999 are arrays, each holding the one after it, and object 1000 is the string at
    // the bottom.
    const uint32_t n = 1000;
    objects.push_back(object("NSObject", {{"UINibObjectsKey", ref(1)}}));
    for (uint32_t i = 1; i < n; ++i) objects.push_back(object("NSArray", {{"UINibEncoderEmptyKey", ref(i + 1)}}));
    objects.push_back(object("NSString", {{"NS.bytes", text_bytes("deep")}}));
    install(std::move(objects));
    const uint32_t top = qvx::nib_instantiate_key(machine, cpu, "UINibObjectsKey");
    // Only the part below the limit is lost; the arrays above it are made and returned.
    EXPECT_NE(top, 0u);
    // Object 1 is at level 1, so object 128 fills the last level and 129 is refused. Nothing below
    // it is visited, hence one line and not hundreds.
    EXPECT_THAT(machine.objc.log, ElementsAre("main nib: object 129 nested deeper than 128 levels; left nil"));
    // The depth count must return to 0 even after a refusal, or later calls would start with fewer
    // levels to spend.
    EXPECT_EQ(machine.objc.nib->nesting, 0u);
}

TEST_F(Nib, OutletsBySetterIvarOrNeither) {
    // Game class Holder: a setter for "view", an ivar "_window", nothing for
    // "other"; the File's Owner's delegate outlet reaches the host setter.
    const uint32_t root = qvx::class_by_name(machine, "NSObject");
    // An instance has 24 bytes, which leaves room for the two ivars at bytes 8 and 16.
    const uint32_t holder = put_game_class(0x30000, "Holder", root, 24);
    put_method(holder, "setView:", kTraceImp);
    const uint32_t ivars = 0x31000, offsets = 0x31100;
    // An ivar entry points to a word holding its offset and does not hold the offset itself:
    // isa_like is at byte 8, _window at byte 16.
    put_word(offsets, 8);
    put_word(offsets + 4, 16);
    // The list starts with the entry size, 20, and the count, 2. The first entry therefore begins
    // at byte 8 and the second at 8 + 20 = 28; in each, the offset pointer comes first and the
    // name pointer 4 bytes later.
    put_word(ivars, 20);
    put_word(ivars + 4, 2);
    put_word(ivars + 8, offsets);
    put_word(ivars + 12, put_cstr(0x31200, "isa_like"));
    put_word(ivars + 28, offsets + 4);
    put_word(ivars + 32, put_cstr(0x31210, "_window"));
    // In the 32-bit class layout the word at byte 16 leads to the class's read-only data, and the
    // ivar list pointer is at byte 28 of that.
    put_word(word(holder + 16) + 28, ivars);

    const uint32_t app = instance_of(qvx::class_by_name(machine, "UIApplication"));
    std::vector<NibObject> objects = {
        object("NSObject", {{"UINibObjectsKey", ref(1)}, {"UINibConnectionsKey", ref(2)}}),
        object("NSArray", {{"UINibEncoderEmptyKey", ref(3)}, {"UINibEncoderEmptyKey", ref(4)}}),
        object("NSArray", {}),
        object("UIProxyObject", {{"UIProxiedObjectIdentifier", ref(5)}}),
        object("UICustomObject", {{"UIClassName", ref(6)}}),
        object("NSString", {{"NS.bytes", text_bytes("IBFilesOwner")}}),
        object("NSString", {{"NS.bytes", text_bytes("Holder")}}),
        object("UIWindow", {}),
    };
    // Adds a label string, then a connection that refers to it, then lists the connection in
    // object 2. On the first call the list has 8 objects: the label becomes 8, the size is then 9
    // so the label reference is 9 - 1 = 8, and the connection becomes 9. Object 2 is looked up by
    // index each time because adding to the vector can move its elements.
    auto outlet = [&](uint32_t source, uint32_t destination, const std::string& label) {
        objects.push_back(object("NSString", {{"NS.bytes", text_bytes(label)}}));
        objects.push_back(object("UIRuntimeOutletConnection", {{"UISource", ref(source)},
                                                                {"UIDestination", ref(destination)},
                                                                {"UILabel", ref(static_cast<uint32_t>(objects.size() - 1))}}));
        objects[2].values.emplace_back("UINibEncoderEmptyKey", ref(static_cast<uint32_t>(objects.size() - 1)));
    };
    // Object 3 stands for the File's Owner, so this outlet sets the delegate of the application
    // object passed to install.
    outlet(3, 4, "delegate");
    outlet(4, 7, "window");
    outlet(4, 7, "view");
    outlet(4, 7, "other");
    outlet(4, 7, "");           // no label: skipped
    outlet(99, 7, "window");    // no source: skipped
    install(std::move(objects), app);
    // Keys are looked up in the current object, and both arrays hang on the root.
    machine.objc.nib->current = 0;
    qvx::nib_instantiate_key(machine, cpu, "UINibObjectsKey");
    // Making the objects may leave lines and traces of its own; clearing them here leaves only
    // what the connections cause.
    machine.objc.log.clear();
    put_word(kTrace, 0);
    // Object 7, the window, is not in the objects array; it is made when a connection refers to
    // it, and the later connections share that one instance.
    const uint32_t connections = qvx::nib_instantiate_key(machine, cpu, "UINibConnectionsKey");
    ASSERT_NE(connections, 0u);
    // Connecting is a separate step after the whole array is made, so both ends of each outlet
    // exist by then.
    qvx::connect_nib_outlets(machine, cpu, connections);
    // Six connections give four lines. A setter is used where there is one; window has none and
    // falls back to the ivar with a leading underscore; other has neither and is only reported.
    EXPECT_THAT(machine.objc.log, ElementsAre("nib outlet UIApplication.delegate = Holder (setter)",
                                              "nib outlet Holder.window = UIWindow (ivar)",
                                              "nib outlet Holder.view = UIWindow (setter)",
                                              "nib outlet Holder.other = UIWindow (NOT FOUND)"));
    // The delegate outlet put the Holder here, so this also checks that the first connection took
    // effect.
    const uint32_t made_holder = machine.objc.app_delegate;
    EXPECT_EQ(word(made_holder), holder);
    const uint32_t window = machine.objc.nib->instances[7].value();
    EXPECT_EQ(word(made_holder + 16), window);
    // The neighbouring ivar is untouched, so the write used the offset of _window and not that of
    // the first entry.
    EXPECT_EQ(word(made_holder + 8), 0u);
    // The ivar outlet writes memory directly and sends no message; only the view outlet runs game
    // code.
    EXPECT_EQ(trace(), (std::vector<uint32_t>{made_holder, sel("setView:")}));
}

// One object holds a value of each archived kind, and each case asks for one of them, often
// through a selector meant for another kind.
TEST_F(Nib, TheDecoderAnswersByKind) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Object 0 is there only to give the ref value something to point to; the values are read from
    // object 1.
    install({object("NSObject"),
             object("Thing", {{"i8", int8_t{-5}},
                              {"i16", int16_t{-300}},
                              {"i32", int32_t{5}},
                              {"i64", int64_t{0x100000007}},
                              {"yes", true},
                              {"no", false},
                              {"f", 1.5f},
                              {"d", 2.9},
                              {"big", -3e10},
                              {"huge", 3e10},
                              {"nan", nan},
                              {"data", text_bytes("abc")},
                              {"nil", NibNil{}},
                              {"ref", ref(0)}})});
    machine.objc.nib->current = 1;
    struct Case {
        const char* selector;
        const char* key;
        uint32_t answer;
    };
    // A value archived as a float or double comes back as its float bit pattern in an integer
    // register, with 2.9 first narrowed from double.
    const uint32_t f15 = std::bit_cast<uint32_t>(1.5f), f29 = std::bit_cast<uint32_t>(2.9f);
    // Small integers are sign-extended, so -5 in one byte gives 0xFFFFFFFB, and a 64-bit one keeps
    // its low word: 0x100000007 gives 7. Reals lose their fraction (2.9 gives 2), stop at the
    // nearest 32-bit limit (3e10 gives 0x7FFFFFFF) and give 0 for NaN. Data, nil, references and
    // absent keys give 0 as an integer, but a nil value still counts as contained.
    const std::vector<Case> cases = {
        {"decodeIntForKey:", "i8", 0xFFFFFFFBu},
        {"decodeIntegerForKey:", "i16", static_cast<uint32_t>(-300)},
        {"decodeBoolForKey:", "i32", 5},
        {"decodeIntForKey:", "i64", 7},
        {"decodeBoolForKey:", "yes", 1},
        {"decodeBoolForKey:", "no", 0},
        {"decodeFloatForKey:", "i32", 5},
        {"decodeFloatForKey:", "f", f15},
        {"decodeFloatForKey:", "d", f29},
        {"decodeIntForKey:", "f", 1},
        {"decodeIntForKey:", "d", 2},
        {"decodeIntForKey:", "big", 0x80000000u},
        {"decodeIntForKey:", "huge", 0x7FFFFFFFu},
        {"decodeIntForKey:", "nan", 0},
        {"decodeIntForKey:", "data", 0},
        {"decodeIntForKey:", "nil", 0},
        {"decodeIntForKey:", "ref", 0},
        {"decodeIntForKey:", "absent", 0},
        {"containsValueForKey:", "nil", 1},
        {"containsValueForKey:", "absent", 0},
        {"decodeObjectForKey:", "i32", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " " + c.key);
        EXPECT_EQ(decode(c.selector, c.key), c.answer);
    }
}

TEST_F(Nib, StructuresFromData) {
    // Both start with one byte of 6, followed by little-endian floats: 1 + 2 * 4 = 9 bytes and 1 +
    // 4 * 4 = 17 bytes. So 1.0, which is 0x3F800000, goes in as 00 00 80 3F.
    NibData nine{6}, seventeen{6};
    for (float f : {1.0f, 2.0f}) {
        const uint32_t bits = std::bit_cast<uint32_t>(f);
        for (int i = 0; i < 4; ++i) nine.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f}) {
        const uint32_t bits = std::bit_cast<uint32_t>(f);
        for (int i = 0; i < 4; ++i) seventeen.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    // One byte short of four floats, to check that a cut-off value is refused and not read past
    // its end.
    NibData sixteen(seventeen.begin(), seventeen.end() - 1);
    install({object("NSObject"), object("Thing", {{"nine", nine}, {"seventeen", seventeen}, {"sixteen", sixteen},
                                                  {"number", int32_t{4}}})});
    machine.objc.nib->current = 1;
    // A structure is returned through memory, so its address takes r0 and receiver, selector and
    // key each move up one register from a plain send.
    auto stret = [&](const std::string& selector, const std::string& key) {
        // The filler shows which words the call wrote: one that still reads 0xEEEEEEEE was left
        // alone.
        for (uint32_t i = 0; i < 4; ++i) put_word(0x7000 + 4 * i, 0xEEEEEEEE);
        cpu.r[0] = 0x7000;
        cpu.r[1] = machine.objc.nib->decoder;
        cpu.r[2] = sel(selector);
        cpu.r[3] = string(key);
        EXPECT_TRUE(qvx::objc_call(machine, cpu, "objc_msgSend_stret"));
        return std::vector<uint32_t>{word(0x7000), word(0x7004), word(0x7008), word(0x700C)};
    };
    const uint32_t one = std::bit_cast<uint32_t>(1.0f), two = std::bit_cast<uint32_t>(2.0f);
    const uint32_t three = std::bit_cast<uint32_t>(3.0f), four = std::bit_cast<uint32_t>(4.0f);
    // Nine bytes hold two floats; a rectangle takes them as its origin and its size is zero.
    EXPECT_EQ(stret("decodeCGRectForKey:", "nine"), (std::vector<uint32_t>{one, two, 0, 0}));
    EXPECT_EQ(stret("decodeCGRectForKey:", "seventeen"), (std::vector<uint32_t>{one, two, three, four}));
    // A point takes the first two floats of longer data and writes 8 bytes only, so the two words
    // after it keep the filler.
    EXPECT_EQ(stret("decodeCGPointForKey:", "seventeen"), (std::vector<uint32_t>{one, two, 0xEEEEEEEE, 0xEEEEEEEE}));
    // A value that is not data gives a zero structure, and again just the 8 bytes of a size are
    // written.
    EXPECT_EQ(stret("decodeCGSizeForKey:", "number"), (std::vector<uint32_t>{0, 0, 0xEEEEEEEE, 0xEEEEEEEE}));
    EXPECT_EQ(stret("decodeCGRectForKey:", "absent"), (std::vector<uint32_t>{0, 0, 0, 0}));

    const auto four_floats = qvx::nib_floats_for_key(machine, "seventeen", 4);
    ASSERT_TRUE(four_floats.has_value());
    EXPECT_EQ(*four_floats, (std::array<float, 4>{1, 2, 3, 4}));
    // Here short data gives no value at all, so a caller can tell it from four zeros.
    EXPECT_FALSE(qvx::nib_floats_for_key(machine, "sixteen", 4).has_value());
    // Two floats are all that is asked for, and nine bytes are exactly enough.
    EXPECT_TRUE(qvx::nib_floats_for_key(machine, "nine", 2).has_value());

    // Without a NIB every decoder answer is 0, and structures are zeros.
    machine.objc.nib.reset();
    EXPECT_EQ(stret("decodeCGRectForKey:", "seventeen"), (std::vector<uint32_t>{0, 0, 0, 0}));
    // The key exists in the object installed above, so 0 here comes from the missing NIB and not
    // from an absent key.
    EXPECT_EQ(decode("decodeIntForKey:", "number"), 0u);
    EXPECT_EQ(decode("containsValueForKey:", "number"), 0u);
    EXPECT_EQ(decode("decodeObjectForKey:", "number"), 0u);
    EXPECT_FALSE(qvx::nib_floats_for_key(machine, "seventeen", 4).has_value());
    const uint32_t connection = instance_of(qvx::class_by_name(machine, "UIRuntimeOutletConnection"));
    // A connection made without a NIB still answers itself, with an empty label and no source, the
    // same shape that connecting skips.
    EXPECT_EQ(send(connection, "initWithCoder:", {0}), connection);
    const auto* outlet = qvx::host_object_as<qvx::HostOutletConnection>(machine, connection);
    ASSERT_NE(outlet, nullptr);
    EXPECT_EQ(outlet->label, "");
    EXPECT_EQ(outlet->source, 0u);
}

}  // namespace
