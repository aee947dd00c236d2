#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <date/date.h>

namespace tf::engine {

using CalendarDate = date::year_month_day;

// One engine's calendar: where today's date comes from and the current culture's date separator.
// By default today is the local date of the machine (from the C library); the runner fixes it with
// `--date` so that a run does not depend on the day it is made.
class Calendar {
public:
    using Clock = std::function<CalendarDate()>;

    CalendarDate Today() const { return _clock ? _clock() : SystemLocalDate(); }
    void SetClock(Clock clock) { _clock = std::move(clock); }
    void SetFixedDate(CalendarDate day) {
        _clock = [day] { return day; };
    }
    void UseSystemClock() { _clock = nullptr; }

    // What a "/" of a date pattern stands for when formatting in the current culture.
    const std::string& DateSeparator() const { return _separator; }
    void SetDateSeparator(std::string separator) { _separator = std::move(separator); }

    static CalendarDate SystemLocalDate();

private:
    Clock _clock;
    std::string _separator = "/";
};

// Dates as game code uses them, on the current engine's calendar. Patterns know `dd`, `MM` and `yyyy`
// (two-digit day, two-digit month, four-digit year), `/` for the date separator, and any other
// character that is not a letter as itself; other letters are refused with std::invalid_argument.
struct Dates {
    static CalendarDate Today();
    static int DayOfMonth();
    // In the current culture: "/" becomes the calendar's date separator.
    static std::string Format(const CalendarDate& day, std::string_view pattern = "dd/MM/yyyy");
    // Exact parse in the invariant culture ("/" is a slash): every field its full width, nothing left
    // over, and a real calendar day; none otherwise.
    static std::optional<CalendarDate> ParseExact(std::string_view text,
                                                  std::string_view pattern = "dd/MM/yyyy");
    // Whole days from `from` to `to`; negative when `to` comes first.
    static int DaysBetween(const CalendarDate& from, const CalendarDate& to);
    // "YYYY-MM-DD", as the command line gives dates.
    static std::optional<CalendarDate> ParseIso(std::string_view text);
    static std::string FormatIso(const CalendarDate& day);

    static std::string Format(const CalendarDate& day, std::string_view pattern, std::string_view separator);
};

}  // namespace tf::engine
