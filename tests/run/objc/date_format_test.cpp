// The fixed locale, the one time zone and the date formatter, sent as
// messages with Date payloads made by the test; the calendar split over the
// whole 64-bit range, with Python's datetime in UTC as the oracle for random
// instants.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation_fixture.h"
#include "objc/date_format.h"
#include "objc/host_objects.h"
#include "uikit/shared_instances.h"

namespace {

// Dates are made straight from a HostDate payload in seconds since 2001, so the tests can pass
// values such as infinity or NaN. Formatters are made and asked by messages, as a guest would do
// it.
class DateFormatting : public objc_test::FoundationTest {
protected:
    uint32_t date(double since_2001) { return qvx::new_host_object(machine, "NSDate", qvx::HostDate{since_2001}); }
    // A null format leaves the formatter with its default one; an empty string does send
    // setDateFormat:, so the two differ.
    uint32_t formatter(const char* format = nullptr) {
        const uint32_t f = send(send(cls("NSDateFormatter"), "alloc"), "init");
        if (format) send(f, "setDateFormat:", {string(format)});
        return f;
    }
    std::string formatted(uint32_t f, uint32_t d) { return text_of(send(f, "stringFromDate:", {d})); }
    // Seconds since 2001 of a UTC date and time.
    static double at(int64_t unix_seconds) { return static_cast<double>(unix_seconds - 978307200); }
};

TEST_F(DateFormatting, FormatsRunsOfLetters) {
    const uint32_t plain = formatter();
    EXPECT_EQ(formatted(plain, date(86400 + 3 * 3600 + 4 * 60 + 5)), "2001-01-02 03:04:05");
    // Nil, or an object that is no date, formats as the start of 2001, the same as 0 seconds.
    EXPECT_EQ(formatted(plain, 0), "2001-01-01 00:00:00");
    EXPECT_EQ(formatted(plain, string("not a date")), "2001-01-01 00:00:00");
    // Fractions are floored, not cut towards zero: -1.5 becomes -2 and gives second 58, where
    // cutting would give 59.
    EXPECT_EQ(formatted(plain, date(-1.5)), "2000-12-31 23:59:58");
    EXPECT_EQ(formatted(plain, date(0.999)), "2001-01-01 00:00:00");

    struct Case {
        const char* format;
        std::string expected;
    };
    const double march_5 = at(1709622489);  // 2024-03-05 07:08:09
    // Two y give the year's last two digits and other runs of y the full year. One M or d is not
    // padded, and longer runs get two digits, never a month's name. Quotes are dropped but don't
    // protect the letters between them: in 'day' the d becomes 5 and the y 2024. Letters that are
    // no field, such as the T or h, pass through unchanged.
    const Case cases[] = {
        {"yy/M/d H:m:s", "24/3/5 7:8:9"},
        {"yyyy", "2024"},
        {"y", "2024"},
        {"yyy", "2024"},
        {"yyyyy", "2024"},
        {"MMM", "03"},
        {"MMMM", "03"},
        {"dd.MM.yy HH:mm:ss", "05.03.24 07:08:09"},
        {"HH'h'mm", "07h08"},
        {"'day' dd", "5a2024 05"},
        {"EEE, a hh:SS Z", "EEE, a hh:SS Z"},
        {"yyyy-MM-dd'T'HH:mm:ss", "2024-03-05T07:08:09"},
        {"\xC3\xA9\xC3\xA9 d", "\xC3\xA9\xC3\xA9 5"},
        {"", ""},
    };
    const uint32_t d = date(march_5);
    for (const Case& c : cases) EXPECT_EQ(formatted(formatter(c.format), d), c.expected) << c.format;
    EXPECT_EQ(formatted(formatter("HH'h'mm"), date(at(1709645400))), "13h30");  // 13:30

    // A nil format is the empty one, not the default; the setters change
    // nothing.
    const uint32_t f = formatter("yyyy");
    send(f, "setDateFormat:", {0});
    EXPECT_EQ(formatted(f, d), "");
    const uint32_t g = formatter();
    // The text from before the setters is kept, so the check after them compares the formatter
    // with itself. A zone nine hours ahead would show at once.
    const std::string before = formatted(g, d);
    EXPECT_EQ(send(g, "setTimeZone:", {send(cls("NSTimeZone"), "timeZoneWithName:", {string("Asia/Tokyo")})}), 0u);
    EXPECT_EQ(send(g, "setLocale:", {send(cls("NSLocale"), "currentLocale")}), 0u);
    EXPECT_EQ(formatted(g, d), before);
    EXPECT_EQ(before, "2024-03-05 07:08:09");
}

TEST_F(DateFormatting, SplitsInstantsOverTheWholeRange) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        double since_2001;
        std::string expected;
    };
    // The rows sit on the edges of the calendar: 2000 is a leap year and 1900 is not, year 0
    // exists and comes before 1, and a negative year gets its sign ahead of four digits. Years
    // above 9999 simply grow longer.
    const Case cases[] = {
        {at(951782400), "2000-02-29 00:00:00"},
        {at(951868799), "2000-02-29 23:59:59"},
        {at(951868800), "2000-03-01 00:00:00"},
        {at(-2203891200), "1900-03-01 00:00:00"},
        {at(-2203891201), "1900-02-28 23:59:59"},
        {at(-1), "1969-12-31 23:59:59"},
        {at(0), "1970-01-01 00:00:00"},
        {at(-62135596800), "0001-01-01 00:00:00"},
        {at(-62135596801), "0000-12-31 23:59:59"},
        {at(-62167219201), "-0001-12-31 23:59:59"},
        {at(253402300799), "9999-12-31 23:59:59"},
        {at(253402300800), "10000-01-01 00:00:00"},
        {at(347126515200), "12970-01-01 00:00:00"},
        // The limits: past them the seconds stay at the nearest one, and
        // the shift to 1970 saturates too rather than wrap to the past.
        {9.3e18, "292277026596-12-04 15:30:07"},
        {9223372036854774784.0, "292277026596-12-04 15:30:07"},
        {std::numeric_limits<double>::infinity(), "292277026596-12-04 15:30:07"},
        {1e300, "292277026596-12-04 15:30:07"},
        {-9.3e18, "-292277022626-01-27 08:29:52"},
        {-std::numeric_limits<double>::infinity(), "-292277022626-01-27 08:29:52"},
        {std::nan(""), "2001-01-01 00:00:00"},
    };
    const uint32_t plain = formatter();
    for (const Case& c : cases) EXPECT_EQ(formatted(plain, date(c.since_2001)), c.expected) << c.since_2001;

    // This is the real low limit, reached without the shift from 2001 to 1970. It is 31 years
    // earlier than the lowest date above, because there the clamped seconds still have 978307200
    // added. At the high end the shift saturates, so both ways give the same date.
    EXPECT_EQ(qvx::format_date(qvx::kDefaultDateFormat, qvx::date_fields(kMin)), "-292277022657-01-27 08:29:52");
    EXPECT_EQ(qvx::format_date(qvx::kDefaultDateFormat, qvx::date_fields(kMax)), "292277026596-12-04 15:30:07");
    // The instant is the last second of year -1. The two digits come from a remainder that is
    // never negative, so -1 gives 99.
    EXPECT_EQ(qvx::format_date("yy", qvx::date_fields(-62167219201)), "99");
}

TEST_F(DateFormatting, AgreesWithPythonOnRandomInstants) {
    // Instants from 0001 to 9999, each with a fraction the floor drops.
    const std::string script =
        "import random, datetime\n"
        "random.seed(20240305)\n"
        "utc = datetime.timezone.utc\n"
        "start = datetime.datetime(1970, 1, 1, tzinfo=utc)\n"
        "for i in range(600):\n"
        "    s = random.randint(-62135596800, 253402300799)\n"
        "    d = start + datetime.timedelta(seconds=s)\n"
        "    print(s, random.choice(['0', '0.25', '0.5', '0.75']),\n"
        "          f'{d.year:04d}-{d.month:02d}-{d.day:02d} {d.hour:02d}:{d.minute:02d}:{d.second:02d}',\n"
        "          f'{d.year % 100:02d}/{d.month}/{d.day} {d.hour}:{d.minute}:{d.second}', sep='|')\n";
    qvx::testing::TempDir dir("dates");
    ASSERT_TRUE(qvx::testing::write_file_text(dir / "instants.py", script));
    // Each line the script prints holds four fields split by bars: the Unix seconds, a fraction,
    // the default format and the short one.
    const qvx::testing::CommandRun oracle =
        qvx::testing::run_command(std::string(QVX_PYTHON3) + " " + (dir / "instants.py").string(), false);
    ASSERT_EQ(oracle.code, 0) << oracle.out;
    const std::vector<std::string> lines = qvx::testing::split_lines(oracle.out);
    // The exact count stops a script that printed too little from passing with fewer instants.
    ASSERT_EQ(lines.size(), 600u);

    const uint32_t plain = formatter();
    const uint32_t short_form = formatter("yy/M/d H:m:s");
    for (const std::string& line : lines) {
        std::vector<std::string> fields;
        for (size_t from = 0;;) {
            const size_t bar = line.find('|', from);
            // On the last field bar is npos. The count is then larger than what is left, and
            // substr stops at the end of the line, so the field is stored before the loop breaks.
            fields.push_back(line.substr(from, bar - from));
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        ASSERT_EQ(fields.size(), 4u) << line;
        // The fractions are quarters and the seconds stay far below 2^53, so the sum is exact.
        // Flooring it must give back the whole seconds Python used, before 1970 as well: -10 +
        // 0.75 is -9.25, which floors to -10.
        const double since_2001 = at(std::stoll(fields[0])) + std::stod(fields[1]);
        const uint32_t d = date(since_2001);
        EXPECT_EQ(formatted(plain, d), fields[2]) << line;
        EXPECT_EQ(formatted(short_form, d), fields[3]) << line;
    }
}

TEST_F(DateFormatting, LocaleAndTimeZoneAreFixed) {
    // The three constructors answer one shared object, so a guest may compare locales by address.
    const uint32_t locale = send(cls("NSLocale"), "currentLocale");
    EXPECT_EQ(send(cls("NSLocale"), "systemLocale"), locale);
    EXPECT_EQ(send(cls("NSLocale"), "autoupdatingCurrentLocale"), locale);
    EXPECT_EQ(locale, qvx::shared_instance(machine, "NSLocale"));
    EXPECT_EQ(text_of(send(locale, "localeIdentifier")), "en_US");
    EXPECT_EQ(text_of(send(locale, "objectForKey:", {string("kCFLocaleCountryCodeKey")})), "US");
    EXPECT_EQ(text_of(send(locale, "objectForKey:", {string("kCFLocaleLanguageCodeKey")})), "en");
    // Only the country and language keys of this test have an answer; the currency key and a nil
    // key give nil.
    EXPECT_EQ(send(locale, "objectForKey:", {string("kCFLocaleCurrencyCodeKey")}), 0u);
    EXPECT_EQ(send(locale, "objectForKey:", {0}), 0u);

    const uint32_t first = send(cls("NSLocale"), "preferredLanguages");
    const uint32_t second = send(cls("NSLocale"), "preferredLanguages");
    // Each call makes a new array, unlike the shared locale, though both hold the same single
    // entry.
    EXPECT_NE(first, second);
    for (uint32_t list : {first, second}) {
        const qvx::HostArray* items = qvx::host_object_as<qvx::HostArray>(machine, list);
        ASSERT_NE(items, nullptr);
        ASSERT_EQ(items->items.size(), 1u);
        EXPECT_EQ(text_of(items->items[0]), "en");
    }

    const uint32_t zone = send(cls("NSTimeZone"), "localTimeZone");
    for (const char* constructor : {"systemTimeZone", "defaultTimeZone"})
        EXPECT_EQ(send(cls("NSTimeZone"), constructor), zone) << constructor;
    // The name is not looked at: a known zone and nil both give the one shared zone.
    EXPECT_EQ(send(cls("NSTimeZone"), "timeZoneWithName:", {string("Europe/Paris")}), zone);
    EXPECT_EQ(send(cls("NSTimeZone"), "timeZoneWithName:", {0}), zone);
    EXPECT_NE(zone, locale);

    // Rows of the wrong kind answer nothing.
    EXPECT_EQ(send(zone, "localTimeZone"), 0u);
    // The class itself is no formatter, so an instance message sent to it answers 0.
    EXPECT_EQ(send(cls("NSDateFormatter"), "stringFromDate:", {0}), 0u);
}

}  // namespace
