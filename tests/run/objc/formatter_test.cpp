// The printf-style formatter over a hand-filled register file and stack:
// the scanner, every conversion, filling, 64-bit arguments taken as they
// come, and the host's snprintf as oracle where the text is C's.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "objc/formatter.h"
#include "objc/host_objects.h"
#include "objc_machine.h"

namespace {

using objc_test::MachineTest;

constexpr uint32_t kStack = 0x8000;

// The two words of a double's 64-bit pattern, as two slots hold them. 1.5 is 0x3FF8000000000000,
// so lo gives 0 and hi gives 0x3FF80000.
uint32_t lo(double d) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(d)); }
uint32_t hi(double d) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(d) >> 32); }

class Formatter : public MachineTest {
protected:
    // Slots 0 to 3 are r0 to r3, the rest the stack from kStack.
    std::string format(const std::string& text, uint32_t first, const std::vector<uint32_t>& slots) {
        // Registers not listed read as 0, but stack words stay from one call to the next, so a
        // case must list each stack slot it reads. Slot 4 lands at 0x8000, slot 5 at 0x8004.
        std::array<uint32_t, 16> regs{};
        regs[13] = kStack;
        for (size_t k = 0; k < slots.size(); ++k) {
            if (k < 4)
                regs[k] = slots[k];
            else
                put_word(kStack + 4 * static_cast<uint32_t>(k - 4), slots[k]);
        }
        return qvx::format_ns_string(machine, regs, text, first);
    }
};

struct Case {
    std::string format;
    // Index of the slot where the arguments begin; earlier slots are fillers, like the 99 that a
    // %f with first 1 must skip.
    uint32_t first;
    std::vector<uint32_t> slots;
    std::string expected;
};

// The expected texts follow the formatter's own rules where these differ from C: exponents have no
// plus sign or padding (1.234500e3), %g ignores its precision, h and hh do not narrow (74565 stays
// 74565), and the # and space flags change nothing.
TEST_F(Formatter, Conversions) {
    const uint32_t abc = put_cstr(0x3000, "abcdef");
    const uint32_t ab = put_cstr(0x3010, "ab");
    // Four bytes but three characters; the literal is split because b would otherwise be read as a
    // further hex digit. Precision counts bytes and drops a character it would cut, so %.2s gives
    // only a, while width counts characters, so %5s adds two spaces.
    const uint32_t accented = put_cstr(0x3020, "a\xC3\xA9" "b");
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Slot pairs are not aligned: with first 1, the words 1 and 2 in r1 and r2 make 2 * 4294967296
    // + 1 = 8589934593. A digit after a star extends the width, so %*3d with 1 pads to 13. An
    // unknown conversion is printed, filled to its width, and takes no slot; one cut off by the
    // end of the text vanishes.
    const std::vector<Case> cases = {
        // 64-bit arguments take the next two slots as they come, low word first.
        {"%d %lld", 1, {0, 5, 0xFFFFFFFE, 0xFFFFFFFF}, "5 -2"},
        {"%lld %d", 1, {0, 0x00000001, 0x00000002, 9}, "8589934593 9"},
        {"%lld", 2, {0, 0, 10, 0}, "10"},
        {"%f", 1, {99, lo(1.5), hi(1.5)}, "1.500000"},
        {"%f", 3, {0, 0, 0, lo(-2.25), hi(-2.25)}, "-2.250000"},
        {"%d %f %d", 1, {0, 4, lo(0.5), hi(0.5), 6}, "4 0.500000 6"},
        {"%qd %ld %lqx", 1, {0, 5, 6, 0xFFFFFFFF, 1}, "5 6 1ffffffff"},
        {"%llu %lli", 0, {0, 1, 0xFFFFFFFF, 0xFFFFFFFF}, "4294967296 -1"},
        // Widths, flags and filling.
        {"%5.2f", 0, {lo(3.14159), hi(3.14159)}, " 3.14"},
        {"%-4d|", 0, {7}, "7   |"},
        {"%05d", 0, {static_cast<uint32_t>(-42)}, "-0042"},
        {"%+d %+d %+05d %+u", 0, {5, static_cast<uint32_t>(-5), 5, 5}, "+5 -5 +0005 5"},
        {"%-05d|", 0, {7}, "7    |"},
        {"%x %d %u %hd %hhd", 0, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 74565, 300}, "ffffffff -1 4294967295 74565 300"},
        {"%#x % d %X %o %jd %zd %td", 0, {255, 3, 0xABC, 8, 1, 2, 3}, "ff 3 ABC 10 1 2 3"},
        {"%p %p %010p", 0, {0, 0x1234, 0x1234}, "0x0 0x1234 00000x1234"},
        {"%*d|%-*d|", 1, {0, 6, 42, 3, 1}, "    42|1  |"},
        {"%*3d", 0, {1, 5}, "            5"},
        {"%.*f %.*f", 0, {2, lo(3.14159), hi(3.14159), 0, lo(2.5), hi(2.5)}, "3.14 2"},
        {"%.f %.0f %.0f %.2f", 0, {lo(0.5), hi(0.5), lo(3.5), hi(3.5), lo(2.5), hi(2.5), lo(0.125), hi(0.125)},
         "0 4 2 0.12"},
        // Doubles.
        {"%g %g %g %g %G", 0, {lo(1.0), hi(1.0), lo(0.5), hi(0.5), lo(1e21), hi(1e21), lo(1e-7), hi(1e-7), lo(2.0), hi(2.0)},
         "1 0.5 1000000000000000000000 0.0000001 2"},
        {"%.2g %g", 0, {lo(123.456), hi(123.456), lo(0.1), hi(0.1)}, "123.456 0.1"},
        {"%e %e %.0e %E", 0, {lo(0.0), hi(0.0), lo(1234.5), hi(1234.5), lo(1000), hi(1000)}, "0.000000e0 1.234500e3 1e3 %E"},
        {"%e %.2e", 0, {lo(-0.00012), hi(-0.00012), lo(9.999), hi(9.999)}, "-1.200000e-4 1.00e1"},
        {"%f", 0, {lo(1e20), hi(1e20)}, "100000000000000000000.000000"},
        {"%f %e %g %F", 0, {lo(nan), hi(nan), lo(nan), hi(nan), lo(-nan), hi(-nan), lo(inf), hi(inf)}, "NaN NaN NaN inf"},
        {"%f %e %g", 0, {lo(-inf), hi(-inf), lo(-inf), hi(-inf), lo(inf), hi(inf)}, "-inf -inf inf"},
        {"%f %e %g %.0f", 0, {lo(-0.0), hi(-0.0), lo(-0.0), hi(-0.0), lo(-0.0), hi(-0.0), lo(-0.4), hi(-0.4)},
         "-0.000000 -0.000000e0 -0 -0"},
        {"%08.2f %-8.1e|", 0, {lo(-3.5), hi(-3.5), lo(3.5), hi(3.5)}, "-0003.50 3.5e0   |"},
        {"%lf %Lf", 0, {lo(1.0), hi(1.0)}, "1.000000 %Lf"},
        // Strings and characters.
        {"%.3s|%.10s|%5s|%05s|%-4s|", 0, {abc, ab, ab, ab, ab}, "abc|ab|   ab|   ab|ab  |"},
        {"%.2s|%.1s|%.3s|%5s", 0, {accented, accented, accented, accented}, "a|a|a\xC3\xA9|  a\xC3\xA9" "b"},
        {"%.0s|%s", 0, {abc, ab}, "|ab"},
        {"%c%c%05c|%-3c|", 0, {0xE9, 0x141, 'x', 'y'}, "\xC3\xA9" "A    x|y  |"},
        // No conversion, and unfinished conversions.
        {"%k %d", 1, {0, 9}, "%k 9"},
        {"%5k|%-3n|%05D", 0, {}, "   %k|%n |   %D"},
        {"%% %5% 100%", 0, {}, "% % 100"},
        {"abc%5", 0, {}, "abc"},
        {"abc%-0.", 0, {}, "abc"},
        {"abc%ll", 0, {}, "abc"},
        {"%\xC3\xA9", 0, {}, "%\xC3\xA9"},
        {"plain text", 3, {}, "plain text"},
    };
    for (const Case& c : cases) EXPECT_EQ(format(c.format, c.first, c.slots), c.expected) << c.format;
}

TEST_F(Formatter, SlotsPastTheRegistersWrapAroundGuestMemory) {
    std::array<uint32_t, 16> regs{};
    // First is 4, so no register is read: slot 4 is the word at sp itself, and slot 5 lies at
    // 0xFFFFFFFC + 4, which wraps to address 0.
    regs[13] = 0xFFFFFFFC;
    put_word(0xFFFFFFFC, 11);
    put_word(0, 22);
    EXPECT_EQ(qvx::format_ns_string(machine, regs, "%d %d", 4), "11 22");
}

TEST_F(Formatter, WidthsAndPrecisionsStayBounded) {
    // The written width does not fit in 32 bits; it must stop at 65535 rather than wrap to some
    // smaller number.
    const std::string wide = format("%99999999999d", 0, {1});
    EXPECT_EQ(wide.size(), 65535u);
    EXPECT_EQ(wide.back(), '1');
    // Read as signed, this star width would be -1 and ask for left alignment; here it counts as a
    // huge width and is capped. The precisions below are treated the same way.
    EXPECT_EQ(format("%*d", 0, {0xFFFFFFFF, 1}).size(), 65535u);
    const std::string precise = format("%.*f", 0, {0x80000000, lo(1.0), hi(1.0)});
    EXPECT_EQ(precise.size(), 2u + 65535u);
    EXPECT_EQ(format("%.*e", 0, {0xFFFFFFFF, lo(-1e300), hi(-1e300)}).size(), 3u + 65535u + 4u);
}

TEST_F(Formatter, ObjectsDescribeThemselves) {
    const uint32_t text = qvx::make_ns_string(machine, "a string");
    const uint32_t view = qvx::allocate_object(machine, qvx::class_by_name(machine, "UIView"));
    // An object whose class word is 0 is described as nil with its address instead of a class
    // name.
    put_word(0x5000, 0);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", view);
    const std::string view_text = hex;
    EXPECT_EQ(format("%@|%@|%@|%@", 0, {0, text, view, 0x5000}), "(null)|a string|<UIView: " + view_text + ">|<nil: 0x5000>");
    // The zero flag fills with spaces for objects: the 8 characters of the string get two spaces
    // to reach 10.
    EXPECT_EQ(format("%010@|%-8@|", 0, {text, 0}), "  a string|(null)  |");
    EXPECT_EQ(qvx::describe_object(machine, view), "<UIView: " + view_text + ">");
}

// Where the text is C's, the host's snprintf says what it must be.
TEST_F(Formatter, IntegersAndFixedPointAsTheHostsSnprintf) {
    std::mt19937 random(20240611);
    const char* conversions = "diuxXo";
    // The # and space flags are left out because the formatter ignores them, so its text would
    // differ from the host's.
    const char* flag_sets[] = {"", "-", "0", "-0"};
    char expected[256];
    for (int n = 0; n < 4000; ++n) {
        const char conversion = conversions[random() % 6];
        const bool wide = random() % 3 == 0;
        const std::string spec = std::string("%") + flag_sets[random() % 4] + std::to_string(random() % 24) +
                                 (wide ? "ll" : "") + conversion;
        // The shift by 0 to 63 bits spreads the values over all magnitudes; unshifted ones would
        // nearly all be huge.
        const uint64_t value = (uint64_t{random()} << 32 | random()) >> (random() % 64);
        if (wide)
            std::snprintf(expected, sizeof expected, spec.c_str(), static_cast<long long>(value));
        else
            std::snprintf(expected, sizeof expected, spec.c_str(), static_cast<int>(static_cast<uint32_t>(value)));
        const std::string got = wide ? format(spec, 0, {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)})
                                     : format(spec, 0, {static_cast<uint32_t>(value)});
        ASSERT_EQ(got, expected) << spec << " of " << value;
    }
    for (int n = 0; n < 4000; ++n) {
        // The exponent runs from -100 to 39, so magnitudes reach 2^70, about 1.2e21, and the
        // smallest values round to 0 or -0 at the precisions used.
        const double value = std::ldexp(static_cast<double>(random()) - 2147483648.0, static_cast<int>(random() % 140) - 100);
        const std::string spec = std::string("%") + flag_sets[random() % 4] + std::to_string(random() % 30) + "." +
                                 std::to_string(random() % 24) + "f";
        std::snprintf(expected, sizeof expected, spec.c_str(), value);
        ASSERT_EQ(format(spec, 0, {lo(value), hi(value)}), expected) << spec << " of " << value;
    }
}

}  // namespace
