/*
 * Gathers what happens in each level of a run and turns it into one JSON document. OnEvent and
 * AfterFrame both go through Current, which opens a new level record when the active scene's
 * address differs from the last record's, and both feed the same building tracks through TrackOf.
 * The sampled arrays of a level share one index, that of `times`. Finish only reads the records
 * and derives durations, captures and holding times from them, so it belongs after the last frame;
 * Write then puts its document into a file.
 */
#include "app/outputs/report.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "app/outputs/output.h"
#include "app/run/sim.h"
#include "app/outputs/timeline.h"
#include "match/building.h"
#include "match/capturing_system.h"
#include "match/team.h"
#include "platform/core/engine.h"

namespace tf::app {

namespace {
using ojson = nlohmann::ordered_json;
// 2: times to the millisecond, points whole numbers, the measures of holding, every attempt a level.
constexpr const char* kSchema = "tetherfront-run-report/2";

double Ms(double seconds) {
    return std::round(seconds * 1000.0) / 1000.0;
}

// Team points are sums of buildings' whole points: written as the integers they are.
ojson Points(double points) {
    // llround has no defined result for NaN, so Finish turns missing samples into null before it
    // calls this.
    return ojson(std::llround(points));
}
// A building taken back by the side that lost it within this many game seconds counts as a retake.
constexpr double kRetakeSeconds = 1.0;
}  // namespace

RunReport::RunReport(const SimOptions& options) {
    _run = {{"schema", kSchema},
            {"scene", options.scene.empty() ? ojson(nullptr) : ojson(options.scene)},
            {"seed", options.seed},
            {"seconds", options.seconds},
            {"date", options.date.empty() ? ojson(nullptr) : ojson(options.date)},
            {"input", options.input.empty() ? ojson(nullptr) : ojson(options.input)},
            {"until_decided", options.untilMatchEnds},
            {"set", options.sets}};
}

// The reference holds only until the next record is appended, since _levels may then move its
// storage; callers fetch it anew on each call.
RunReport::Level& RunReport::Current(engine::Engine& engine) {
    // The engine makes the new scene while the old one still exists, so a reload is never at its address.
    const engine::Scene* loaded = &engine.ActiveScene();
    if (_levels.empty() || _levels.back().loaded != loaded) {
        Level level;
        level.loaded = loaded;
        level.scene = loaded->Name();
        // The new record is not in _levels yet, so only earlier loads count: with two of the same
        // scene before it, attempt goes from 1 to 3.
        for (const Level& l : _levels) level.attempt += l.scene == level.scene;
        level.start = engine.Now();
        _levels.push_back(std::move(level));
    }
    return _levels.back();
}

void RunReport::OnEvent(engine::Engine& engine, std::string_view event, const nlohmann::json& fields) {
    // Points are sampled once a second instead; every change of them would swamp the events.
    if (event == "points_changed" || event == "building_points_changed") return;
    // A level's scene, attempt and start say what the trace's markers do.
    if (event == "scene_started" || event == "level_started") return;
    Level& level = Current(engine);
    ojson e{{"frame", engine.FrameCount()}, {"time", Ms(engine.Now())}, {"event", std::string(event)}};
    // The source is the sorted json type and the target the ordered one; going through text
    // converts nested values too. The keys follow frame, time and event in the sorted order of the
    // source.
    for (const auto& [key, value] : fields.items()) e[key] = ojson::parse(value.dump());
    level.events.push_back(std::move(e));
    if (event == "building_captured") {
        const std::string building = fields.at("building").get<std::string>();
        // For a building not tracked yet, "from" becomes its first holder with this very moment as
        // the start, so the walk in Finish credits that holder with 0 seconds.
        TrackOf(level, building, engine.Now(), fields.at("from").get<std::string>())
            .changes.emplace_back(engine.Now(), fields.at("to").get<std::string>());
    }
    if (event == "match_ended" && level.end < 0.0) {
        level.end = engine.Now();
        level.result = {
            {"decided", true}, {"winner", fields.at("winner")}, {"player_won", fields.at("player_won")}};
    }
}

RunReport::Level::Track& RunReport::TrackOf(Level& level, const std::string& building, double now,
                                            const std::string& holder) {
    for (Level::Track& t : level.buildings)
        if (t.building == building) return t;
    return level.buildings.emplace_back(Level::Track{building, now, holder, {}});
}

void RunReport::AfterFrame(engine::Engine& engine) {
    Level& level = Current(engine);
    const Timeline& timeline = engine.Get<Timeline>();
    // Each building's first holder, as soon as it is there (a capture seen first names it too).
    for (const Building* b : engine::FindObjectsOfType<Building>())
        TrackOf(level, b->GetObject().Name(), engine.Now(), timeline.TeamLabel(b->CapturingSystem().CurrentTeam()));
    const std::int64_t fps = engine.TargetFrameRate();
    // At 50 frames a second, frame 150 passes and stands for second 3, while frame 151 is left
    // out. The rate is a divisor and must not be zero.
    if (engine.FrameCount() % fps != 0) return;
    if (timeline.MatchTeams().empty()) return;
    level.times.push_back(static_cast<double>(engine.FrameCount() / fps));
    for (const Timeline::MatchTeam& m : timeline.MatchTeams()) {
        std::size_t i = 0;
        while (i < level.teams.size() && level.teams[i] != m.name) ++i;
        // A team first seen at the fourth sample starts with three NaN values, so its own first
        // value lands at index 3. Names, colours and points grow together here and share the index
        // i.
        if (i == level.teams.size()) {
            level.teams.push_back(m.name);
            const Team* team = m.team.Get();
            level.colours.push_back(team ? fmt::format("#{:02x}{:02x}{:02x}", team->Color().r, team->Color().g,
                                                       team->Color().b)
                                         : std::string());
            level.points.emplace_back(level.times.size() - 1, std::numeric_limits<double>::quiet_NaN());
        }
        // Fills the samples a team missed while the timeline did not list it: five values, then
        // back at the eighth sample, gives 7 after the resize and 8 after the push.
        level.points[i].resize(level.times.size() - 1, std::numeric_limits<double>::quiet_NaN());
        // The level's first sample is taken before the registry has counted: the buildings' own points.
        const bool first = level.times.size() == 1;
        level.points[i].push_back(m.team && !m.eliminated ? (first ? timeline.BuildingPoints(m) : timeline.TeamPoints(m))
                                                          : std::numeric_limits<double>::quiet_NaN());
    }
    level.held.resize(level.teams.size());
    // Runs over the level's own list of teams, so one the timeline no longer lists is still
    // counted. Missed samples are padded with 0 here, not with NaN.
    for (std::size_t i = 0; i < level.teams.size(); ++i) {
        int n = 0;
        for (const Building* b : engine::FindObjectsOfType<Building>())
            n += timeline.TeamLabel(b->CapturingSystem().CurrentTeam()) == level.teams[i];
        level.held[i].resize(level.times.size() - 1, 0);
        level.held[i].push_back(n);
    }
}

ojson RunReport::Finish(const MatchSummary& summary, std::int64_t frames, double gameSeconds) const {
    ojson doc = _run;
    doc["frames"] = frames;
    doc["game_seconds"] = Ms(gameSeconds);
    doc["stopped"] = summary.stopped;
    ojson levels = ojson::array();
    for (std::size_t li = 0; li < _levels.size(); ++li) {
        const Level& level = _levels[li];
        const bool last = li + 1 == _levels.size();
        if (level.teams.empty() && level.events.empty()) continue;  // the loader, a menu: no match
        // An undecided level ends where the next record starts, even if that record is itself
        // skipped: started at 10 and followed at 42.5, it ends at 42.5 and lasts 32.5 s. Only the
        // last one runs to gameSeconds.
        const double end = level.end >= 0.0 ? level.end : (last ? gameSeconds : _levels[li + 1].start);
        // The last level's length is the summary's, so that the two never disagree.
        const double duration =
            last && summary.hasMatch && summary.scene == level.scene ? summary.length : end - level.start;
        // Captures and eliminations, as the events tell them.
        ojson teams = ojson::array();
        for (std::size_t t = 0; t < level.teams.size(); ++t) {
            int captures = 0;
            bool eliminated = false;
            for (const ojson& e : level.events) {
                // The event name is tested first because operator[] on a const object needs the
                // key to exist, and other events may have no "to" or "team". The whole record
                // counts, also what came after the match's end.
                if (e["event"] == "building_captured" && e["to"] == level.teams[t]) ++captures;
                if (e["event"] == "team_lost" && e["team"] == level.teams[t]) eliminated = true;
            }
            ojson points = ojson::array();
            for (std::size_t i = 0; i < level.times.size(); ++i) {
                const double p = i < level.points[t].size() ? level.points[t][i] : std::nan("");
                points.push_back(std::isnan(p) ? ojson(nullptr) : Points(p));
            }
            ojson held = ojson::array();
            for (std::size_t i = 0; i < level.times.size(); ++i)
                held.push_back(t < level.held.size() && i < level.held[t].size() ? level.held[t][i] : 0);
            teams.push_back({{"name", level.teams[t]},
                             {"colour", level.colours[t].empty() ? ojson(nullptr) : ojson(level.colours[t])},
                             {"captures", captures},
                             {"eliminated", eliminated},
                             {"points", std::move(points)},
                             {"buildings_held", std::move(held)}});
        }
        // Measures that a flip-flop of a building cannot inflate, up to the match's end.
        ojson holding = ojson::array();
        // Each change credits the time since the previous one to the holder it ends. With A from
        // 0, B at 10, A again at 10.5 and the end at 60, A gets 10 + 49.5 = 59.5 and B 0.5, with
        // two changes and one retake, since 0.5 is within kRetakeSeconds.
        for (const Level::Track& track : level.buildings) {
            std::map<std::string, double> seconds;
            std::string holder = track.first, before;
            double since = track.since, lastChange = -1.0;
            int changes = 0, retakes = 0;
            for (const auto& [at, to] : track.changes) {
                // The changes lie in the order they happened, so the first one past the end closes
                // the walk; one exactly at the end still counts.
                if (at > end) break;
                seconds[holder] += at - since;
                ++changes;
                if (lastChange >= 0.0 && to == before && at - lastChange <= kRetakeSeconds) ++retakes;
                before = holder;
                holder = to;
                since = lastChange = at;
            }
            // A building first seen after the match's end has since > end; the max gives its
            // holder 0 instead of a negative time.
            seconds[holder] += std::max(0.0, end - since);
            ojson held = ojson::object();
            for (const auto& [team, s] : seconds) held[team] = std::round(s * 1000.0) / 1000.0;  // to the ms
            holding.push_back({{"building", track.building},
                               {"first_holder", track.first},
                               {"seconds_held", std::move(held)},
                               {"changes_of_hands", changes},
                               {"retakes_within_1s", retakes}});
        }
        ojson l{{"scene", level.scene},
                {"attempt", level.attempt},
                {"start", Ms(level.start)},
                {"duration", Ms(duration)},
                {"result", level.result.is_null()
                               ? ojson{{"decided", false}, {"winner", nullptr}, {"player_won", nullptr}}
                               : level.result},
                {"seconds", [&level] {  // whole seconds
                     ojson seconds = ojson::array();
                     for (double t : level.times) seconds.push_back(std::llround(t));
                     return seconds;
                 }()},
                {"teams", std::move(teams)},
                {"holding", std::move(holding)}};
        if (last && summary.hasMatch) {
            ojson buildings = ojson::array();
            for (const MatchSummary::Holding& h : summary.buildings)
                buildings.push_back({{"name", h.building}, {"holder", h.holder}, {"points", h.points}});
            l["buildings"] = std::move(buildings);
        }
        l["events"] = level.events;
        levels.push_back(std::move(l));
    }
    doc["levels"] = std::move(levels);
    return doc;
}

void RunReport::Write(OutputFile& file, const ojson& document) {
    // dump throws on text that is not valid UTF-8, and Commit is then not reached.
    file.Stream() << document.dump(2) << '\n';
    file.Commit();
}

}  // namespace tf::app
