/*
 * Collects game events and profile updates as stamped records and writes them out as JSON lines. A
 * report is stamped with time, date, profile id and run seed, then waits in a buffer. Flush
 * serializes the whole buffer, appends it to the output file if one is set, and only then moves
 * the records to the delivered list. Time and identity are fixed when reporting, so changing the
 * profile id or seed later leaves buffered records as they were.
 */
#include "platform/services/analytics.h"

#include <algorithm>
#include <fstream>
#include <random>

#include <fmt/format.h>
#include <fmt/std.h>
#include <nlohmann/json.hpp>

#include "platform/core/engine.h"
#include "platform/services/dates.h"

namespace tf::engine {

// Going through Set makes a repeated key overwrite: {a,1}, {b,2}, {a,3} gives a=3, b=2.
EventParams::EventParams(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) Set(e.first, e.second);
}

void EventParams::Set(std::string_view key, AnalyticsValue value) {
    auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry& e) { return e.first == key; });
    if (it != _entries.end())
        it->second = std::move(value);
    else
        _entries.emplace_back(std::string(key), std::move(value));
}

// The pointer leads into the entry vector, so setting a new key may invalidate it.
const AnalyticsValue* EventParams::Find(std::string_view key) const {
    auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry& e) { return e.first == key; });
    return it == _entries.end() ? nullptr : &it->second;
}

void UserProfile::ApplyCustomAttribute(std::string_view name, std::string_view value) {
    auto it =
        std::find_if(_attributes.begin(), _attributes.end(), [&](const auto& a) { return a.first == name; });
    if (it != _attributes.end())
        it->second = value;
    else
        _attributes.emplace_back(std::string(name), std::string(value));
}

void UserProfile::ApplyCustomCounter(std::string_view name, std::int32_t delta) {
    auto it =
        std::find_if(_counters.begin(), _counters.end(), [&](const auto& c) { return c.first == name; });
    // The sum is 64-bit though each delta is 32-bit: two deltas of 2,000,000,000 give
    // 4,000,000,000 without overflow.
    if (it != _counters.end())
        it->second += delta;
    else
        _counters.emplace_back(std::string(name), delta);
}

std::string AnalyticsRecord::ToJson() const {
    nlohmann::ordered_json j;
    j["type"] = kind == Kind::Event ? "event" : "profile";
    if (kind == Kind::Event) j["name"] = name;
    j["time"] = time;
    j["date"] = date;
    if (seed) j["seed"] = *seed;
    j["profile_id"] = profileId;
    if (kind == Kind::Event) {
        // Starting from object() makes an event without parameters write {} instead of null.
        nlohmann::ordered_json p = nlohmann::ordered_json::object();
        // The key is captured through a pointer because lambdas cannot capture structured bindings
        // before C++20. The visit keeps integers as JSON numbers and strings as JSON strings.
        for (const auto& [key, value] : params.Entries())
            std::visit([&, k = &key](const auto& v) { p[*k] = v; }, value);
        j["params"] = std::move(p);
    } else {
        nlohmann::ordered_json a = nlohmann::ordered_json::object(), c = nlohmann::ordered_json::object();
        for (const auto& [key, value] : profile.Attributes()) a[key] = value;
        for (const auto& [key, delta] : profile.Counters()) c[key] = delta;
        j["attributes"] = std::move(a);
        j["counters"] = std::move(c);
    }
    // Bytes that are not UTF-8 become U+FFFD rather than an exception: a report must always be writable.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::uint64_t AnalyticsService::DrawEntropy() const {
    if (_entropy) return _entropy();
    std::random_device device;
    // The shift binds tighter than the |, so two 32-bit draws fill the high and low halves.
    return std::uint64_t{device()} << 32 | device();
}

AnalyticsService::~AnalyticsService() {
    if (!_buffer.empty()) Flush();
}

AnalyticsRecord AnalyticsService::Stamp(AnalyticsRecord::Kind kind) const {
    // Positional initialization: the values must follow the field order of AnalyticsRecord.
    // Without a current engine the time stays 0.
    AnalyticsRecord r{kind, {}, {}, {}, _profileId, 0.0, {}, _runSeed};
    if (Engine* e = Engine::Current()) {
        r.time = e->Now();
        r.date = Dates::FormatIso(e->Get<Calendar>().Today());
    } else {
        r.date = Dates::FormatIso(Calendar::SystemLocalDate());
    }
    return r;
}

void AnalyticsService::ReportEvent(std::string_view name, EventParams params) {
    AnalyticsRecord r = Stamp(AnalyticsRecord::Kind::Event);
    r.name = name;
    r.params = std::move(params);
    _buffer.push_back(std::move(r));
}

void AnalyticsService::ReportProfile(const UserProfile& profile) {
    AnalyticsRecord r = Stamp(AnalyticsRecord::Kind::Profile);
    r.profile = profile;
    _buffer.push_back(std::move(r));
}

bool AnalyticsService::Flush() {
    if (_buffer.empty()) return true;
    if (!_output.empty()) {
        std::string text;
        for (const AnalyticsRecord& r : _buffer) {
            text += r.ToJson();
            text += '\n';
        }
        // Binary mode keeps each line break a single '\n' on every platform.
        std::ofstream out(_output, std::ios::binary | std::ios::app);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        // Stream errors stick, so this one check after the flush covers a failed open, write or
        // flush.
        if (!out) {
            Log::Error("analytics {}: cannot append {} report(s); kept for the next flush", _output,
                       _buffer.size());
            return false;
        }
    }
    std::move(_buffer.begin(), _buffer.end(), std::back_inserter(_delivered));
    // Moved-from records still occupy the buffer until it is cleared.
    _buffer.clear();
    return true;
}

}  // namespace tf::engine
