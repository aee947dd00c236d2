#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/engine.h"

namespace tf::engine {

using AnalyticsValue = std::variant<std::int32_t, std::string>;

// An event's parameters: a dictionary that keeps the order in which keys were first set.
class EventParams {
public:
    using Entry = std::pair<std::string, AnalyticsValue>;
    EventParams() = default;
    EventParams(std::initializer_list<Entry> entries);
    // Sets `key`; a key set again keeps its first place.
    void Set(std::string_view key, AnalyticsValue value);
    const AnalyticsValue* Find(std::string_view key) const;
    const std::vector<Entry>& Entries() const { return _entries; }
    std::size_t Size() const { return _entries.size(); }

private:
    std::vector<Entry> _entries;
};

// A user-profile update: custom string attributes and custom counters (deltas), each in first-set order.
class UserProfile {
public:
    // Sets a string attribute; set again, the later value wins.
    void ApplyCustomAttribute(std::string_view name, std::string_view value);
    // Adds `delta` to a counter; applied again in the same update, the deltas add up.
    void ApplyCustomCounter(std::string_view name, std::int32_t delta);
    const std::vector<std::pair<std::string, std::string>>& Attributes() const { return _attributes; }
    const std::vector<std::pair<std::string, std::int64_t>>& Counters() const { return _counters; }

private:
    std::vector<std::pair<std::string, std::string>> _attributes;
    std::vector<std::pair<std::string, std::int64_t>> _counters;
};

// One reported item, stamped when it was reported.
struct AnalyticsRecord {
    enum class Kind { Event, Profile } kind;
    std::string name;  // events only
    EventParams params;
    UserProfile profile;
    std::string profileId;
    double time = 0.0;  // game seconds
    std::string date;   // the calendar's day, YYYY-MM-DD
    std::optional<std::uint64_t> seed;  // the run's seed, where the run says it (AnalyticsService::SetRunSeed)
    // The record as one JSON line, without the line break.
    std::string ToJson() const;
};

// One engine's analytics service. Reports wait in a buffer; a flush appends them to the output file as
// JSON lines (one per event or profile) and moves them to the delivered list. When the file cannot be
// written the reports stay buffered for the next flush. Without an output file a flush only delivers.
// The service flushes what is left at quit, and when the engine goes away without one.
class AnalyticsService final : public EngineSystem {
public:
    AnalyticsService() = default;
    ~AnalyticsService();
    AnalyticsService(const AnalyticsService&) = delete;
    AnalyticsService& operator=(const AnalyticsService&) = delete;

    void SetOutput(std::filesystem::path file) { _output = std::move(file); }
    const std::filesystem::path& Output() const { return _output; }

    void ReportEvent(std::string_view name, EventParams params = {});
    // Every record from now on carries `seed` (a run whose seed is not fixed in advance says it, so
    // that the match behind the records can be played again).
    void SetRunSeed(std::uint64_t seed) { _runSeed = seed; }
    void SetProfileId(std::string_view id) { _profileId = id; }
    const std::string& ProfileId() const { return _profileId; }
    // Where a new install's identifier comes from: the system's entropy, never the match's seed, so that
    // two installs never share one while a seeded run stays reproducible (the stored identifier is read
    // back). Tests set their own source.
    using Entropy = std::function<std::uint64_t()>;
    void SetEntropy(Entropy entropy) { _entropy = std::move(entropy); }
    std::uint64_t DrawEntropy() const;
    void ReportProfile(const UserProfile& profile);
    // Returns false (and keeps the buffer) when the output file could not be written.
    bool Flush();
    void ApplicationQuit() override { Flush(); }

    const std::vector<AnalyticsRecord>& Buffered() const { return _buffer; }
    const std::vector<AnalyticsRecord>& Delivered() const { return _delivered; }

private:
    AnalyticsRecord Stamp(AnalyticsRecord::Kind kind) const;

    std::filesystem::path _output;
    std::string _profileId;
    Entropy _entropy;
    std::optional<std::uint64_t> _runSeed;
    std::vector<AnalyticsRecord> _buffer;
    std::vector<AnalyticsRecord> _delivered;
};

}  // namespace tf::engine
