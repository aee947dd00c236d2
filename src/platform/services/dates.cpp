/*
 * Turns short date patterns into the date library's format strings, to write dates and to read
 * them back. Both directions first compile the pattern into fields. Formatting fills in a
 * separator and leaves the rest to the library, while parsing checks the text field by field
 * before the library sees it. Today's date and the default separator come from the current
 * engine's Calendar; the other functions depend on their arguments alone.
 */
#include "platform/services/dates.h"

#include <cctype>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/core/engine.h"

namespace tf::engine {

CalendarDate Calendar::SystemLocalDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills our own struct instead of the C library's shared one. Years count from 1900 and months
    // from 0, so tm_year 124 with tm_mon 0 is January 2024.
    localtime_r(&now, &local);
    return CalendarDate{date::year{local.tm_year + 1900},
                        date::month{static_cast<unsigned>(local.tm_mon + 1)},
                        date::day{static_cast<unsigned>(local.tm_mday)}};
}

namespace {

// A pattern as the date library's format, with the widths each field must have when parsed.
struct Field {
    enum Kind { Day, Month, Year, Separator, Literal } kind;
    std::string text;  // literal characters
};

std::vector<Field> Compile(std::string_view pattern) {
    std::vector<Field> out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        // Near the end substr returns fewer characters, which compare unequal, so a cut-off token
        // is no match and nothing is read out of range.
        auto run = [&](std::string_view token) { return pattern.substr(i, token.size()) == token; };
        if (run("yyyy")) {
            out.push_back({Field::Year, {}});
            i += 4;
        } else if (run("dd")) {
            out.push_back({Field::Day, {}});
            i += 2;
        } else if (run("MM")) {
            out.push_back({Field::Month, {}});
            i += 2;
        } else if (c == '/') {
            out.push_back({Field::Separator, {}});
            ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            // Leftovers of a run land here too: "ddd" yields one Day field and then throws on the
            // third 'd'.
            throw std::invalid_argument("date pattern \"" + std::string(pattern) +
                                        "\": unsupported field at '" + std::string(1, c) + "'");
        } else {
            out.push_back({Field::Literal, std::string(1, c)});
            ++i;
        }
    }
    return out;
}

// Doubles each percent sign, since a single one in a separator or literal would start a conversion
// in the library's format.
std::string Escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

// With separator ".", the fields of "dd/MM/yyyy" become "%d.%m.%Y".
std::string LibraryFormat(const std::vector<Field>& fields, std::string_view separator) {
    std::string f;
    for (const Field& x : fields) switch (x.kind) {
            case Field::Day:
                f += "%d";
                break;
            case Field::Month:
                f += "%m";
                break;
            case Field::Year:
                f += "%Y";
                break;
            case Field::Separator:
                f += Escape(separator);
                break;
            case Field::Literal:
                f += Escape(x.text);
                break;
        }
    return f;
}

bool Digits(std::string_view text, std::size_t at, std::size_t n) {
    // Text that ends too early is a plain mismatch, and this test keeps the loop within bounds.
    if (at + n > text.size()) return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

}  // namespace

std::string Dates::Format(const CalendarDate& day, std::string_view pattern, std::string_view separator) {
    return date::format(LibraryFormat(Compile(pattern), separator), day);
}

std::string Dates::Format(const CalendarDate& day, std::string_view pattern) {
    // The separator is looked up on every call, so a change to the calendar shows in the next
    // formatted date.
    return Format(day, pattern, Engine::Require().Get<Calendar>().DateSeparator());
}

std::optional<CalendarDate> Dates::ParseExact(std::string_view text, std::string_view pattern) {
    // An unsupported letter in the pattern throws from here, whatever the text; unsuitable text
    // gives an empty result instead.
    const std::vector<Field> fields = Compile(pattern);
    // The library reads a field's digits up to its width but accepts fewer; exactness is checked here.
    std::size_t at = 0;
    for (const Field& f : fields) {
        switch (f.kind) {
            case Field::Day:
            case Field::Month:
                if (!Digits(text, at, 2)) return std::nullopt;
                at += 2;
                break;
            case Field::Year:
                if (!Digits(text, at, 4)) return std::nullopt;
                at += 4;
                break;
            case Field::Separator:
                if (at >= text.size() || text[at] != '/') return std::nullopt;
                ++at;
                break;
            case Field::Literal:
                // Every earlier step checked the characters it moved past, so `at` is at most the
                // text's size and substr cannot throw.
                if (text.substr(at, f.text.size()) != f.text) return std::nullopt;
                at += f.text.size();
                break;
        }
    }
    if (at != text.size()) return std::nullopt;
    const std::string plain = LibraryFormat(fields, "/");
    // Widths stop the library from reading into the next field when fields are not separated.
    std::string format;
    // "%d%m%Y" becomes "%2d%2m%4Y". The inner step skips the character after a percent sign, so an
    // escaped "%%" stays whole and its second half starts no new field.
    for (std::size_t i = 0; i < plain.size(); ++i) {
        format += plain[i];
        if (plain[i] != '%' || i + 1 == plain.size()) continue;
        const char spec = plain[++i];
        if (spec != '%') format += spec == 'Y' ? '4' : '2';
        format += spec;
    }
    std::istringstream in{std::string(text)};
    // Digit checks alone let 31/02/2024 through; the test after parsing turns it away.
    CalendarDate day{};
    in >> date::parse(format, day);
    // Year 0 exists in the library's proleptic calendar but in no one's date.
    if (in.fail() || !day.ok() || day.year() < date::year{1}) return std::nullopt;
    return day;
}

std::optional<CalendarDate> Dates::ParseIso(std::string_view text) {
    // The length test comes first, as it makes the indexing and the substr calls below valid.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // Reorders the pieces for the default pattern, so "2024-03-05" is parsed as "05/03/2024" and
    // gets the same digit and calendar checks.
    return ParseExact(std::string(text.substr(8, 2)) + "/" + std::string(text.substr(5, 2)) + "/" +
                      std::string(text.substr(0, 4)));
}

std::string Dates::FormatIso(const CalendarDate& day) {
    return date::format("%Y-%m-%d", day);
}

CalendarDate Dates::Today() {
    return Engine::Require().Get<Calendar>().Today();
}

int Dates::DayOfMonth() {
    // The library's day converts only explicitly, and to unsigned, hence the two casts.
    return static_cast<int>(static_cast<unsigned>(Today().day()));
}

int Dates::DaysBetween(const CalendarDate& from, const CalendarDate& to) {
    // sys_days counts days on one continuous line, so month lengths and leap days are accounted
    // for: 2024-02-28 to 2024-03-01 gives 2.
    return static_cast<int>((date::sys_days(to) - date::sys_days(from)).count());
}

}  // namespace tf::engine
