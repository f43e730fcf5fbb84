// Comparing overlay command lists in tests: each command flattened to its
// tag, its texts and its numbers in field order, numbers compared within a
// small tolerance, and a readable line for each command on failure.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "render/overlay_command.h"

namespace overlay_test {

using namespace qvx;

// Texts and numbers sit in separate vectors, so how they were interleaved in the command is lost.
// The tag makes up for that: equal tags mean the same type and so the same field layout.
struct Flat {
    size_t tag = 0;
    std::vector<std::string> texts;
    std::vector<float> numbers;
};

// The overloads append to the end of a vector, so the order of the add calls in flatten is the
// order compared and printed. A point adds two numbers, a rectangle four, an Rgb three and an Rgba
// four.
inline void add(Flat& f, const OverlayPoint& p) { f.numbers.insert(f.numbers.end(), {p.x, p.y}); }
inline void add(Flat& f, const OverlayRect& r) { f.numbers.insert(f.numbers.end(), {r.x, r.y, r.w, r.h}); }
inline void add(Flat& f, const OverlayRgb& c) { f.numbers.insert(f.numbers.end(), {c.r, c.g, c.b}); }
inline void add(Flat& f, const OverlayRgba& c) { f.numbers.insert(f.numbers.end(), {c.r, c.g, c.b, c.a}); }
inline void add(Flat& f, float v) { f.numbers.push_back(v); }
inline void add(Flat& f, const std::string& s) { f.texts.push_back(s); }

inline Flat flatten(const OverlayCommand& command) {
    Flat f;
    f.tag = command.index();
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            // Branches that do not match T are discarded at compile time, which lets them name
            // fields the other types lack. The comma operator runs left to right, so the numbers
            // land in written order.
            if constexpr (std::is_same_v<T, FillRect>) {
                add(f, c.rect), add(f, c.color);
            } else if constexpr (std::is_same_v<T, FrameRect>) {
                add(f, c.rect), add(f, c.color), add(f, c.thickness);
            } else if constexpr (std::is_same_v<T, RingDisc>) {
                add(f, c.centre), add(f, c.radius), add(f, c.fill), add(f, c.outline);
            } else if constexpr (std::is_same_v<T, Triangle>) {
                add(f, c.a), add(f, c.b), add(f, c.c), add(f, c.color);
            } else if constexpr (std::is_same_v<T, PixelText>) {
                add(f, c.text), add(f, c.left_x), add(f, c.centre_y), add(f, c.color), add(f, c.dot_size);
            } else if constexpr (std::is_same_v<T, GradientRoundRect>) {
                add(f, c.rect), add(f, c.top), add(f, c.bottom), add(f, c.corner_radius);
            } else if constexpr (std::is_same_v<T, Disc>) {
                add(f, c.color), add(f, c.centre), add(f, c.radius);
            } else if constexpr (std::is_same_v<T, Text>) {
                add(f, c.text), add(f, c.left_x), add(f, c.centre_y), add(f, c.color), add(f, c.size);
            } else if constexpr (std::is_same_v<T, GradientPolygon>) {
                // The number of points varies, and the length of numbers with it: three points put
                // six numbers ahead of top and bottom.
                for (const OverlayPoint& p : c.points) add(f, p);
                add(f, c.top), add(f, c.bottom);
            } else if constexpr (std::is_same_v<T, IconQuad>) {
                add(f, c.destination), add(f, c.source), add(f, c.tint);
            } else {
                // Types not named above end up here, so a new alternative with other fields fails
                // to compile until it gets its own branch.
                add(f, c.text), add(f, c.anchor_x), add(f, c.centre_y), add(f, c.color), add(f, c.size),
                    add(f, c.horizontal_anchor), add(f, float(c.bold));
            }
        },
        command);
    return f;
}

inline std::string describe(const OverlayCommand& command) {
    // Indexed by the variant's index: the names must stand in the order of OverlayCommand's
    // alternatives, and a new alternative needs its name at the matching position.
    static const char* const names[] = {"FillRect", "FrameRect",       "RingDisc", "Triangle",
                                        "PixelText", "GradientRoundRect", "Disc",   "Text",
                                        "GradientPolygon", "IconQuad", "SystemText"};
    const Flat f = flatten(command);
    std::string line = names[f.tag];
    for (const std::string& t : f.texts) line += fmt::format(" \"{}\"", t);
    // Six significant digits are finer than the default tolerance of same_commands, so a number
    // that fails there also prints differently.
    for (float v : f.numbers) line += fmt::format(" {:g}", v);
    return line;
}

inline std::string describe(const std::vector<OverlayCommand>& list) {
    std::string text;
    for (size_t i = 0; i < list.size(); ++i) text += fmt::format("  {:3}: {}\n", i, describe(list[i]));
    return text;
}

// Tag, texts and every number (within tolerance) equal, in order.
inline ::testing::AssertionResult same_commands(const std::vector<OverlayCommand>& actual,
                                                const std::vector<OverlayCommand>& expected,
                                                float tolerance = 1e-4f) {
    auto fail = [&](const std::string& why) {
        return ::testing::AssertionFailure() << why << "\nactual:\n"
                                             << describe(actual) << "expected:\n"
                                             << describe(expected);
    };
    // Checked first because the loop below indexes expected with actual's positions.
    if (actual.size() != expected.size())
        return fail(fmt::format("{} commands, expected {}", actual.size(), expected.size()));
    for (size_t i = 0; i < actual.size(); ++i) {
        const Flat a = flatten(actual[i]), e = flatten(expected[i]);
        bool same = a.tag == e.tag && a.texts == e.texts && a.numbers.size() == e.numbers.size();
        // The tolerance is relative above 1 and absolute below it: at 1e-4 an expected 200 allows
        // 0.02, an expected 0.5 allows 0.0001. A NaN on either side makes the comparison false and
        // so counts as a difference. The equal sizes checked above keep k in range for both
        // vectors.
        for (size_t k = 0; same && k < a.numbers.size(); ++k)
            same = std::abs(a.numbers[k] - e.numbers[k]) <= tolerance * std::max(1.0f, std::abs(e.numbers[k]));
        if (!same) return fail(fmt::format("command {} differs", i));
    }
    return ::testing::AssertionSuccess();
}

}  // namespace overlay_test
