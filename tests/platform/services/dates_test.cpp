/*
 * Checks the Dates functions: today's date, formatting, strict parsing, ISO text and day
 * differences. The clock and the separator belong to the engine's Calendar, so the tests that
 * depend on them create an engine first and then change its Calendar. Formatting follows the
 * separator but parsing does not, and one test shows what that means for a round trip.
 */
#include <gtest/gtest.h>

#include "platform/services/services.h"
#include "support/test_engine.h"

namespace tf::engine {
namespace {

using namespace date::literals;

TEST(Dates, TodayComesFromTheInjectedClock) {
    test::TestEngine engine;
    const CalendarDate real = Calendar::SystemLocalDate();
    EXPECT_TRUE(real.ok());
    EXPECT_EQ(Dates::Today(), real);  // nothing injected: the machine's local date
    ConfigureServices(*engine, {.today = 2024_y / date::February / 29});
    EXPECT_EQ(Dates::Today(), 2024_y / date::February / 29);
    EXPECT_EQ(Dates::DayOfMonth(), 29);
    // Replacing the clock takes effect at once, over the date configured before: the day goes from
    // 29 to 31.
    engine->Get<Calendar>().SetClock([] { return 2023_y / date::December / 31; });
    EXPECT_EQ(Dates::DayOfMonth(), 31);
}

TEST(Dates, FormatHonoursTheCultureSeparator) {
    test::TestEngine engine;
    const CalendarDate d = 2024_y / date::May / 7;
    struct Case {
        const char* separator;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"/", "dd/MM/yyyy", "07/05/2024"},    {".", "dd/MM/yyyy", "07.05.2024"},
        {"-", "dd/MM/yyyy", "07-05-2024"},    {"%", "dd/MM/yyyy", "07%05%2024"},
        {". ", "dd/MM/yyyy", "07. 05. 2024"}, {".", "yyyy-MM-dd", "2024-05-07"},
        {"/", "dd MM yyyy!", "07 05 2024!"},
    };
    // Each '/' in the pattern becomes the separator, whatever its length or characters: ". " turns
    // dd/MM/yyyy into "07. 05. 2024". Other characters are copied as they are, so the '-' in
    // yyyy-MM-dd stays even when the separator is ".".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.separator);
        engine->Get<Calendar>().SetDateSeparator(c.separator);
        EXPECT_EQ(Dates::Format(d, c.pattern), c.expected);
    }
    // Short fields such as d, M and yy are refused with an exception rather than copied or
    // guessed.
    EXPECT_THROW(Dates::Format(d, "d/M/yy"), std::invalid_argument);
}

TEST(Dates, ExactParseIsInvariantAndStrict) {
    test::TestEngine engine;
    engine->Get<Calendar>().SetDateSeparator(".");  // the current culture does not steer parsing
    struct Case {
        const char* text;
        std::optional<CalendarDate> expected;
    } cases[] = {
        {"07/05/2024", 2024_y / date::May / 7},
        {"29/02/2024", 2024_y / date::February / 29},
        {"31/12/0001", 1_y / date::December / 31},
        {"07.05.2024", std::nullopt},
        {"7/05/2024", std::nullopt},
        {"07/5/2024", std::nullopt},
        {"07/05/24", std::nullopt},
        {"07/05/20245", std::nullopt},
        {" 07/05/2024", std::nullopt},
        {"07/05/2024 ", std::nullopt},
        {"29/02/2023", std::nullopt},
        {"32/01/2024", std::nullopt},
        {"00/01/2024", std::nullopt},
        {"01/13/2024", std::nullopt},
        {"01/01/0000", std::nullopt},
        {"+1/05/2024", std::nullopt},
        {"", std::nullopt},
    };
    // Only two digits, slash, two digits, slash, four digits will parse, without spaces or a sign,
    // and the date must exist. So 29/02 passes in 2024 but not in 2023, and year 0001 passes but
    // 0000 does not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Dates::ParseExact(c.text), c.expected);
    }
}

TEST(Dates, TextFormattedWithAnotherSeparatorFailsTheExactParse) {
    test::TestEngine engine;
    const CalendarDate d = 2024_y / date::May / 7;
    engine->Get<Calendar>().SetDateSeparator(".");
    // With "." the text is "07.05.2024", which the parser refuses because it wants slashes.
    EXPECT_FALSE(Dates::ParseExact(Dates::Format(d)).has_value());
    engine->Get<Calendar>().SetDateSeparator("/");
    EXPECT_EQ(Dates::ParseExact(Dates::Format(d)), d);
}

TEST(Dates, DaysBetweenAndIso) {
    EXPECT_EQ(Dates::DaysBetween(2024_y / date::May / 1, 2024_y / date::May / 5), 4);
    // The result is the second date minus the first, so swapping them changes the sign.
    EXPECT_EQ(Dates::DaysBetween(2024_y / date::May / 5, 2024_y / date::May / 1), -4);
    // 2024 is a leap year, so 29 February lies between these dates and the answer is 2, not 1.
    EXPECT_EQ(Dates::DaysBetween(2024_y / date::February / 28, 2024_y / date::March / 1), 2);
    EXPECT_EQ(Dates::DaysBetween(2023_y / date::December / 31, 2024_y / date::December / 31), 366);
    EXPECT_EQ(Dates::ParseIso("2024-05-07"), 2024_y / date::May / 7);
    EXPECT_FALSE(Dates::ParseIso("2024-5-07").has_value());
    EXPECT_FALSE(Dates::ParseIso("2023-02-29").has_value());
    EXPECT_FALSE(Dates::ParseIso("07/05/2024").has_value());
    EXPECT_EQ(Dates::FormatIso(2024_y / date::May / 7), "2024-05-07");
}

}  // namespace
}  // namespace tf::engine
