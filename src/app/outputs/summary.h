#pragma once
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace tf::app {

// How a run ended, in the terms of its last match: read from the timeline's teams (the team registry's),
// the buildings and the end of match while the scene still exists, so before the engine quits.
struct MatchSummary {
    struct Holding {
        std::string building;
        std::string holder;  // a team's name; "nobody" for a building without a team
        int points = 0;
    };
    struct TeamResult {
        std::string team;
        int captures = 0;  // buildings it took from another side
        bool eliminated = false;
    };

    std::string scene;
    bool hasMatch = false;  // false: the scene has neither teams nor buildings (the loader, a menu)
    std::vector<Holding> buildings;
    std::vector<TeamResult> teams;
    bool decided = false;
    bool playerWon = false;
    std::string winner;   // the leading team when decided
    double length = 0.0;  // game seconds from the match's start to its end, or to the end of the run
    double gameSeconds = 0.0;
    bool stopped = false;  // ended by a signal before its time
};

// Needs the engine's timeline to have watched the match from its start.
MatchSummary Summarize(engine::Engine& engine);

// The lines printed at the end of every run, each ending in a newline.
std::string FormatSummary(const MatchSummary& summary);

}  // namespace tf::app
