#pragma once
#include "platform/game_api.h"

namespace tf {

class Team;

// The hand of a figure that can carry a rope. For now it holds the figure's team, which elimination reads
// to find the figures of a losing team; taking, placing and breaking ropes come later.
class RopeHandler : public Component {
public:
    tf::Team* Team() const { return _team.Get(); }

    static void Describe(io::TypeBuilder<RopeHandler>& t);

private:
    Ref<tf::Team> _team;
};

}  // namespace tf
