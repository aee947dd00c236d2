#pragma once
#include <string_view>

#include "platform/game_api.h"
#include "platform/motion/animator.h"

namespace tf {

class Bot;
class Player;

// A hazard that reacts to every figure walking into its trigger volume; the player wins over a bot when
// one object is both.
class Trap : public Component {
public:
    template <class T>
    static void DescribeCommon(io::TypeBuilder<T>& t) {
        t.Field("Animator", &Trap::Animator);
    }

protected:
    Trap() = default;
    void OnTriggerEnter(engine::Collider& other) override;

    virtual void InterractWithPlayer() = 0;
    virtual void InterractWithBot() = 0;

    Ref<engine::Animator> Animator;
    Ref<tf::Player> Player;  // the player's figure that entered last
    Ref<tf::Bot> Bot;        // the bot that entered last
};

// Tosses a figure off the level in one jump; the fall-out recovery brings the player back.
class Platform : public Trap {
public:
    static constexpr std::string_view Toss = "Toss";

    static void Describe(io::TypeBuilder<Platform>& t);

protected:
    void InterractWithPlayer() override;
    void InterractWithBot() override;

private:
    void TossOutOfLevel(Transform& body);

    Ref<Transform> _endValue;
    float _tossPower = 3.0f;  // height of the jump, units
    float _duration = 1.0f;   // seconds
};

}  // namespace tf
