/*
 * Checks JSON reading and writing from outside: text goes through ParseJson into a tree of Value
 * nodes, and the tests read kinds, numbers, strings and source positions off that tree. Refused
 * text must instead raise a ParseError, and the rows of BadCase run through one parameterised test
 * that compares its position and part of its message. WideObject builds the long one-line objects
 * used both by that table and by the test of a very large object. The last test sends a tree
 * through ToJson and back.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/io/value.h"

namespace tf::engine::io {
namespace {

TEST(ParseJson, KeepsLineAndColumnOfEveryValue) {
    const Value v = ParseJson("// heading\n{\"a\": [1, /* x */ true],\n  \"b\": {\"c\": \"é\", \"d\": null}}");
    ASSERT_TRUE(v.IsObject());
    EXPECT_EQ(v.where.line, 2);
    EXPECT_EQ(v.where.column, 1);
    const Value* a = v.Find("a");
    ASSERT_TRUE(a && a->IsArray());
    EXPECT_EQ(a->where.column, 7);
    EXPECT_EQ(a->items[1].where.column, 19);
    const Value* b = v.Find("b");
    EXPECT_EQ(b->where.line, 3);
    EXPECT_EQ(b->Find("c")->text, "é");
    // Columns count characters: the two bytes of é are one column.
    EXPECT_EQ(b->Find("d")->where.column, 24);
    EXPECT_EQ(v.members[0].first, "a");  // file order kept
}

TEST(ParseJson, IntegersStayExactAndFractionsStayFractions) {
    // A number is an integer only if written without fraction or exponent, so 3.0 and 1e2 are
    // doubles although their values are whole.
    const Value v = ParseJson("[9223372036854775807, -9223372036854775808, 3, 3.0, 1e2, 18446744073709551616, 1e-400]");
    EXPECT_TRUE(v.items[0].isInteger);
    EXPECT_EQ(v.items[0].integer, std::numeric_limits<std::int64_t>::max());
    // The magnitude of the minimum is one above the maximum, so reading the digits as a positive
    // 64-bit value and negating afterwards would overflow.
    EXPECT_EQ(v.items[1].integer, std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(v.items[2].isInteger);
    EXPECT_FALSE(v.items[3].isInteger);
    EXPECT_FALSE(v.items[4].isInteger);
    EXPECT_DOUBLE_EQ(v.items[4].number, 100.0);
    EXPECT_FALSE(v.items[5].isInteger);  // beyond 64 bits: a double
    EXPECT_DOUBLE_EQ(v.items[5].number, 18446744073709551616.0);
    EXPECT_EQ(v.items[6].number, 0.0);  // underflow is harmless
}

TEST(ParseJson, Escapes) {
    // The raw literal hands the backslashes to the parser untouched. The surrogate pair d83d de00
    // must join into the single code point U+1F600, four bytes in UTF-8, not two separate
    // characters.
    const Value v = ParseJson(R"(["a\"b\\c\/\n\t", "\u00e9\ud83d\ude00"])");
    EXPECT_EQ(v.items[0].text, "a\"b\\c/\n\t");
    EXPECT_EQ(v.items[1].text, "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(ParseJson, RawUtf8OfEveryLengthReadsAsWritten) {
    // The edges of each length: U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+FFFF, U+10000, U+10FFFF.
    const std::string text =
        "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
        "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
    const Value v = ParseJson("[\"" + text + "\", 1]");
    EXPECT_EQ(v.items[0].text, text);
    // Bracket and quote take columns 1 and 2, the eight characters 3 to 10, then quote, comma and
    // space. Counting the 24 bytes instead would give 30.
    EXPECT_EQ(v.items[1].where.column, 14);  // eight characters, one column each
}

// {"m0": 0, "m1": 1, ...} on one line, then `tail` before the closing brace.
std::string WideObject(int members, const std::string& tail = "") {
    std::string text = "{";
    for (int i = 0; i < members; ++i) text += (i ? ", \"m" : "\"m") + std::to_string(i) + "\": " + std::to_string(i);
    // The tail is pasted in as it stands, so it must bring its own leading comma.
    return text + tail + "}";
}

// One refused text, with the position and a piece of the message its error must carry. Rows that
// leave out the limits run under the defaults.
struct BadCase {
    const char* name;
    std::string text;
    int line, column;
    const char* fragment;
    ParseLimits limits{};
};
// Names the case in test names (not the bytes of the struct).
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class ParseJsonErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(ParseJsonErrors, NameWhereAndWhat) {
    const BadCase& c = GetParam();
    try {
        ParseJson(c.text, c.limits);
        // Reached only when nothing was thrown. An exception of another type passes the handler
        // and fails the test too.
        FAIL() << "parsed: " << c.text;
    } catch (const ParseError& e) {
        EXPECT_EQ(e.where.line, c.line) << e.what();
        EXPECT_EQ(e.where.column, c.column) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
}

// Positions point at the cause: an unterminated string or comment at its opening, a repeated
// member at its second name, excessive nesting at the first bracket past the limit. For the wide
// objects, size() counts the closing brace that the tail displaces, so the tail's comma stands at
// column size() and the quote of the repeated name at size() + 2.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseJsonErrors,
    ::testing::Values(
        BadCase{"Empty", "  ", 1, 3, "empty document"},
        BadCase{"TrailingComma", "[1,\n 2,]", 2, 4, "expected a value"},
        BadCase{"MissingColon", "{\"a\" 1}", 1, 6, "expected ':'"},
        BadCase{"UnterminatedString", "[\"abc", 1, 2, "unterminated string"},
        BadCase{"UnterminatedComment", "[1] /* open", 1, 5, "unterminated /* comment"},
        BadCase{"BadEscape", "[\"\\q\"]", 1, 4, "unknown escape"},
        BadCase{"LoneSurrogate", "[\"\\udc00\"]", 1, 9, "unpaired low surrogate"},
        BadCase{"LeadingZero", "[01]", 1, 3, "expected ',' or ']'"},
        BadCase{"Infinite", "[1, 1e999]", 1, 5, "too large"},
        BadCase{"NaNWord", "[NaN]", 1, 2, "expected a value"},
        BadCase{"TrailingText", "{} x", 1, 4, "after the value"},
        BadCase{"DuplicateMember", "{\"a\": 1, \"a\": 2}", 1, 10, "duplicate member \"a\""},
        // Past the members that are scanned, names are looked up another way: the same error.
        BadCase{"DuplicateMemberOfAWideObject", WideObject(40, ", \"m3\": 0"), 1,
                static_cast<int>(WideObject(40).size()) + 2, "duplicate member \"m3\""},
        BadCase{"DuplicateOfTheLastScanned", WideObject(16, ", \"m15\": 0"), 1,
                static_cast<int>(WideObject(16).size()) + 2, "duplicate member \"m15\""},
        BadCase{"ControlCharacter", "[\"a\tb\"]", 1, 4, "control character"},
        // Names reach JSON and XML outputs: bytes that are not UTF-8 are refused where they stand.
        BadCase{"StrayContinuationByte", "[\"ab\x80\"]", 1, 5, "not valid UTF-8 (byte 0x80)"},
        BadCase{"TruncatedSequence", "[\"\xC3\"]", 1, 3, "not valid UTF-8 (byte 0xC3)"},
        BadCase{"OverlongSlash", "[\"\xC0\xAF\"]", 1, 3, "not valid UTF-8"},
        BadCase{"OverlongThreeBytes", "[\"\xE0\x80\xAF\"]", 1, 3, "not valid UTF-8"},
        BadCase{"EncodedSurrogate", "[\"\xED\xA0\x80\"]", 1, 3, "not valid UTF-8 (byte 0xED)"},
        BadCase{"PastTheLastCodePoint", "[\"\xF4\x90\x80\x80\"]", 1, 3, "not valid UTF-8 (byte 0xF4)"},
        BadCase{"InAMemberName", "{\"\xFF\": 1}", 1, 3, "not valid UTF-8 (byte 0xFF)"},
        BadCase{"AfterACharacter", "[\"\xC3\xA9\xFE\"]", 1, 4, "not valid UTF-8 (byte 0xFE)"},
        BadCase{"TooDeep", std::string(10, '[') + std::string(10, ']'), 1, 5,
                "nesting deeper than the limit of 4", ParseLimits{1000, 4}},
        BadCase{"TooLarge", "[1, 2, 3]", 1, 1, "more than the limit of 4", ParseLimits{4, 64}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseJson, DeepNestingFailsCleanlyWithDefaultLimits) {
    // Far deeper than the default limit: must be an error, not a stack overflow.
    const std::string text = std::string(1000000, '[') + std::string(1000000, ']');
    // Size cannot be the reason for the refusal: the quarter-million-member object below is longer
    // and parses under the same default limits.
    EXPECT_THROW(ParseJson(text), ParseError);
}

TEST(ParseJson, AnObjectOfAQuarterMillionMembersReads) {
    // Each member used to be compared with every earlier one: minutes for this file.
    const Value v = ParseJson(WideObject(250000));
    // Must stop the test on a wrong count, since the next lines index into the members.
    ASSERT_EQ(v.members.size(), 250000u);
    EXPECT_EQ(v.members[123456].first, "m123456");
    EXPECT_EQ(v.members.back().second.integer, 249999);
    // The repeated name is the very first one, so the duplicate check has to reach back over all
    // the members.
    EXPECT_THROW(ParseJson(WideObject(250000, ", \"m0\": 1")), ParseError);
}

TEST(ToJson, WritesWhatParsesBack) {
    const std::string text = R"({"a":[1,-2.5,true,null,"x\"\n"],"b":{"c":3.0,"d":1e+300}})";
    const Value v = ParseJson(text);
    const std::string written = ToJson(v);
    const Value again = ParseJson(written);
    // Compared with the first output rather than the source text, because a double may be spelled
    // differently when written.
    EXPECT_EQ(ToJson(again), written);
    EXPECT_TRUE(again.Find("a")->items[0].isInteger);
    // The writer has to keep a whole double recognisable as a fraction; written as plain 3 it
    // would come back as an integer.
    EXPECT_FALSE(again.Find("b")->Find("c")->isInteger);
    EXPECT_EQ(again.Find("b")->Find("d")->number, 1e300);
    EXPECT_EQ(again.Find("a")->items[4].text, "x\"\n");
    // JSON has no spelling for infinity, so this value does not survive a round trip as a number.
    EXPECT_EQ(ToJson(Value::Number(std::numeric_limits<double>::infinity())), "null");
}

}  // namespace
}  // namespace tf::engine::io
