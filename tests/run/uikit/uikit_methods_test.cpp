// The UIKit matcher's table, row by row, and what its rows answer through
// message dispatch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <tuple>

#include "uikit/uikit_methods.h"
#include "uikit/views.h"
#include "uikit_fixture.h"

namespace {

using namespace uikit_test;

TEST(UikitMethodRows, EveryRowAnswersItsOwnKindOnly) {
    std::set<std::tuple<std::string_view, bool, std::string_view>> rows;
    for (const qvx::MethodRow& row : qvx::uikit_method_rows())
        EXPECT_TRUE(rows.emplace(row.class_name, row.class_method, row.selector).second)
            << "twice: " << row.class_name << " " << row.selector;
    size_t built = 0;
    for (const qvx::MethodRow& row : qvx::uikit_method_rows()) {
        SCOPED_TRACE(std::string(row.class_method ? "+[" : "-[") + std::string(row.class_name) + " " +
                     std::string(row.selector) + "]");
        // A row without its body yet stays out of the match.
        EXPECT_EQ(qvx::native_method(row.class_name, row.class_method, row.selector), row.body);
        if (row.body) ++built;
        // The other kind finds only a row of its own.
        const bool twin = rows.contains({row.class_name, !row.class_method, row.selector});
        if (!twin) {
            EXPECT_EQ(qvx::native_method(row.class_name, !row.class_method, row.selector), nullptr);
        }
        // Names compare whole and case-sensitive.
        std::string other_case(row.selector);
        const unsigned char first = static_cast<unsigned char>(other_case[0]);
        other_case[0] = static_cast<char>(std::isupper(first) ? std::tolower(first) : std::toupper(first));
        EXPECT_EQ(qvx::native_method(row.class_name, row.class_method, other_case), nullptr);
        EXPECT_EQ(qvx::native_method(row.class_name, row.class_method, std::string(row.selector) + ":"), nullptr);
        EXPECT_EQ(qvx::native_method(std::string(row.class_name) + "X", row.class_method, row.selector), nullptr);
    }
    EXPECT_EQ(rows.size(), 175u);
    EXPECT_GT(built, 0u);
}

TEST(UikitMethodRows, NamedCases) {
    struct Case {
        const char* cls;
        bool meta;
        const char* selector;
        bool answered;
    };
    const Case cases[] = {
        {"UIView", false, "setTag:", true},
        {"UIView", true, "setTag:", false},
        {"UIViewController", false, "dismissMoviePlayerViewControllerAnimated", true},
        {"UIViewController", false, "dismissMoviePlayerViewControllerAnimated:", false},
        {"NSTimer", true, "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:", true},
        {"NSTimer", false, "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:", false},
        {"NSTimer", false, "fire", false},
        {"NSNotification", false, "userInfo", false},
        {"NSNotificationCenter", false, "postNotificationName:object:userInfo:", false},
        {"NSNotificationCenter", false, "postNotification:", false},
        {"UIColor", true, "blackColor", true},
        {"UIColor", false, "blackColor", false},
        {"uiview", false, "setTag:", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qvx::native_method(c.cls, c.meta, c.selector) != nullptr, c.answered)
            << (c.meta ? "+[" : "-[") << c.cls << " " << c.selector << "]";
}

class UikitMethods : public UikitTest {};

TEST_F(UikitMethods, TrivialBodiesThroughDispatch) {
    const uint32_t controller = object(class_named("UIViewController"));
    const uint32_t context = object(class_named("EAGLContext"));
    const uint32_t view = object(class_named("UIView"));
    EXPECT_EQ(send(controller, "initWithNibName:bundle:", {1, 2}), controller);
    EXPECT_EQ(send(context, "API"), 1u);
    EXPECT_EQ(send(view, "setAlpha:", {0x3F800000}), 0u);
    EXPECT_EQ(send(controller, "dismissMoviePlayerViewControllerAnimated"), 0u);
    EXPECT_TRUE(machine.objc.missing.empty());
    // With a colon it is a missing method of the class.
    send(controller, "dismissMoviePlayerViewControllerAnimated:", {1});
    EXPECT_TRUE(machine.objc.missing.contains("-[UIViewController dismissMoviePlayerViewControllerAnimated:]"));
}

TEST_F(UikitMethods, LookupWalksUpToTheRows) {
    // A game class under UIView gets UIView's rows through its superclass.
    const uint32_t game_view = put_game_class(0x3000, "GameView", class_named("UIView"));
    EXPECT_EQ(qvx::lookup_imp(machine, game_view, sel("setTag:")).native, &qvx::method_return_zero);
    // A class method of that name is no row: +[UIView bounds] is missing.
    const uint32_t view_class = class_named("UIView");
    send(view_class, "bounds");
    EXPECT_TRUE(machine.objc.missing.contains("+[UIView bounds]"));
    // UIView's own init is found before NSObject's.
    const qvx::ResolvedImp init = qvx::lookup_imp(machine, view_class, sel("init"));
    EXPECT_EQ(init.kind, qvx::ResolvedImp::Native);
    EXPECT_EQ(init.native, &qvx::view_init);
    // A selector no row names goes down the chain to what NSObject answers.
    const uint32_t timer = object(class_named("NSTimer"));
    EXPECT_EQ(send(timer, "retain"), timer);
    send(timer, "fire");
    EXPECT_TRUE(machine.objc.missing.contains("-[NSTimer fire]"));
}

}  // namespace
