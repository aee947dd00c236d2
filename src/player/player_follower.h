#pragma once
#include "platform/game_api.h"

namespace tf {

class Player;

// Keeps its object 6 units above and 8 units behind the player along the world's z axis; the camera
// rig hangs below it. Its rotation is left alone.
class PlayerFollower : public Component {
public:
    static constexpr Vector3 kOffset{0.0f, 6.0f, -8.0f};

    static void Describe(io::TypeBuilder<PlayerFollower>& t);

protected:
    void Update() override;

private:
    Ref<Player> _player;
};

}  // namespace tf
