/*
 * Checks that a Result gives back the value or error it was made from: half(8) holds 4, half(3)
 * holds the text "3: odd".
 */
#include "support/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace qvx {
namespace {

Result<int> half(int v) {
    if (v % 2) return make_error(std::to_string(v) + ": odd");
    return v / 2;
}

TEST(Result, CarriesValueOrError) {
    auto a = half(8);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(*a, 4);
    auto b = half(3);
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error(), "3: odd");
}

TEST(Result, HoldsMoveOnlyValues) {
    Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
    ASSERT_TRUE(r);
    // value() is called on an rvalue because a unique_ptr can only be moved out.
    std::unique_ptr<int> p = std::move(r).value();
    EXPECT_EQ(*p, 7);
}

}  // namespace
}  // namespace qvx
