/*
 * Takes a snapshot of the scene's match into plain values and formats it as text. Summarize reads
 * live objects and the timeline, so it must run while the scene exists; FormatSummary needs
 * nothing but the struct and can run later. Summarize leaves `stopped` at its default.
 */
#include "app/outputs/summary.h"

#include <fmt/format.h>

#include "app/outputs/timeline.h"
#include "match/building.h"
#include "match/team.h"
#include "match/winner_decider.h"

namespace tf::app {

MatchSummary Summarize(engine::Engine& engine) {
    engine::Engine::Scope scope(engine);
    MatchSummary s;
    s.scene = engine.ActiveScene().Name();
    s.gameSeconds = engine.Now();
    const Timeline& timeline = engine.Get<Timeline>();
    const std::vector<Building*> buildings = FindObjectsOfType<Building>();
    // Scene and game time are set already, so a scene without a match still gives FormatSummary
    // its first line.
    if (timeline.MatchTeams().empty() && buildings.empty()) return s;
    s.hasMatch = true;

    for (Building* b : buildings)
        s.buildings.push_back({b->GetObject().Name(), timeline.TeamLabel(b->CapturingSystem().CurrentTeam()),
                               b->TotalPoints()});
    for (const Timeline::MatchTeam& m : timeline.MatchTeams())
        s.teams.push_back({m.name, m.captures, m.eliminated});

    // Stands for an undecided match, whose length runs to now. A match begun at 2 and ended at
    // 95.5 gives 93.5, however long the run went on after it.
    double end = engine.Now();
    if (const WinnerDecider* d = timeline.Decider(); d && d->HasEnded()) {
        s.decided = true;
        s.playerWon = d->IsWinned();
        s.winner = timeline.TeamName(d->LeadingTeamId());
        end = d->EndTime();
    }
    s.length = end - timeline.MatchStart();
    return s;
}

std::string FormatSummary(const MatchSummary& s) {
    std::string out;
    auto line = [&out](const std::string& text) { out += text + '\n'; };
    line(fmt::format("summary: {} after {:.3f} s of game time{}", s.scene.empty() ? "no scene" : s.scene,
                     s.gameSeconds, s.stopped ? " (stopped)" : ""));
    // The match fields hold only their defaults here, so the text stops after two lines.
    if (!s.hasMatch) {
        line("  no match: the scene has no teams or buildings");
        return out;
    }
    if (s.decided && s.playerWon)
        line(fmt::format("  winner: {} (the player's side)", s.winner));
    else if (s.decided)
        line(fmt::format("  winner: {} (the player's side is beaten)", s.winner));
    else
        line(fmt::format("  no winner after {:.0f} s", s.length));
    line(fmt::format("  match length: {:.3f} s{}", s.length, s.decided ? "" : " (undecided)"));
    for (const MatchSummary::Holding& h : s.buildings)
        line(fmt::format("  building {}: {}, {} points", h.building, h.holder, h.points));
    for (const MatchSummary::TeamResult& t : s.teams)
        line(fmt::format("  team {}: {} capture{}{}", t.team, t.captures, t.captures == 1 ? "" : "s",
                         t.eliminated ? ", eliminated" : ""));
    return out;
}

}  // namespace tf::app
