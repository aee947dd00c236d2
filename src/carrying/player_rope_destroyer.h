#pragma once
#include "platform/game_api.h"
#include "platform/ui/widgets.h"

namespace tf {

class Player;

// A filling picture that shows how long the player has stood in a tearing station.
class UITimer : public Component {
public:
    static constexpr float MaxFillAmount = 1.0f;
    static constexpr float kDrainSeconds = 0.2f;

    // Fills from the present amount to full in `time` seconds; replaces a fill or drain under way.
    void StartCount(int time);
    // Drains from the present amount to empty in kDrainSeconds.
    void StopCount();

    static void Describe(io::TypeBuilder<UITimer>& t);

private:
    Routine Filling(float time, float targetValue);

    Ref<engine::Image> _image;
    RoutineHandle _fillingRoutine;
};

// A spot in the level that destroys the rope the human player carries when the player stays in it for a
// second. Bots and plugged ropes are left alone.
class PlayerRopeDestroyer : public Component {
public:
    static constexpr float kTearDelay = 1.0f;     // seconds inside before the rope goes
    static constexpr float kEffectDelay = 0.5f;   // from the tear to the repeated tear effect

    static void Describe(io::TypeBuilder<PlayerRopeDestroyer>& t);

protected:
    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;

private:
    Routine Interacting(Ref<Player> player);

    Ref<UITimer> _uITimer;
    RoutineHandle _routine;
};

}  // namespace tf
