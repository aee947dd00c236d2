#pragma once
#include <string>
#include <vector>

#include "platform/game_api.h"
#include "platform/render/renderer.h"
#include "platform/ui/widgets.h"

namespace tf::engine {
class NavMeshAgent;
}

namespace tf {

// The name label above a figure.
class Nick : public Component {
public:
    engine::TextLabel* Name() const { return _name.Get(); }
    static void Describe(io::TypeBuilder<Nick>& t);

private:
    Ref<engine::TextLabel> _name;
};

// Hands each name label of the level a different random name. Labels beyond the nine names keep the
// text they were given in the scene.
class NickNameDistributor : public Component {
public:
    NickNameDistributor();
    // The names not handed out yet.
    const std::vector<std::string>& Names() const { return _names; }
    static void Describe(io::TypeBuilder<NickNameDistributor>&) {}

protected:
    void Awake() override;
    void Start() override;

private:
    std::vector<Ref<Nick>> _nicks;
    std::vector<std::string> _names;
};

// Closes a figure's eyes now and then: pauses of 1, 2 or 3 s, blinks of 0.25 to 0.5 s shaped by the curve
// (its value times 100 is the weight of blend shape 0).
class EyeBlink : public Component {
public:
    static void Describe(io::TypeBuilder<EyeBlink>& t);

protected:
    void Awake() override;

private:
    Routine Blinking();

    Ref<engine::SkinnedMeshRenderer> _skinnedMeshRenderer;
    AnimationCurve _animationCurve;
};

// Keeps an agent walking toward a moving point, stopping 2 units short of it.
class NavMeshMover : public Component {
public:
    static constexpr float kStoppingDistance = 2.0f;
    static void Describe(io::TypeBuilder<NavMeshMover>& t);

protected:
    void Awake() override;
    void Update() override;

private:
    Ref<engine::NavMeshAgent> _navMeshAgent;
    Ref<Transform> _endPoint;
};

}  // namespace tf
