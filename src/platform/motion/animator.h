#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/core.h"
#include "platform/io/registry.h"

namespace tf::engine {

// A transition taken when its trigger is pending while the controller is in `from` (empty: any state).
struct AnimatorTransition {
    std::string from;
    std::string trigger;
    std::string to;
};

// Named states, named triggers and the transitions between them. Scene files write it inline:
//   {"states": ["Idle", "Run"], "triggers": ["Run", "Idle"], "defaultState": "Idle",
//    "transitions": [{"from": "Idle", "trigger": "Run", "to": "Run"}, {"trigger": "Idle", "to": "Idle"}]}
// A transition without "from" leaves any state. The default state is the first one unless named.
struct AnimatorController {
    std::vector<std::string> states;
    std::vector<std::string> triggers;
    std::string defaultState;
    std::vector<AnimatorTransition> transitions;

    int StateIndex(std::string_view name) const;
    int TriggerIndex(std::string_view name) const;
    // Empty when every name a transition or the default uses is declared; else what is wrong.
    std::string Validate() const;
};

// Plays one state of its controller at a time. Triggers stay pending until a transition from the
// current state consumes them; transitions are evaluated once per frame, after routines, while the
// component is live — those that leave any state first, then those from the current state, each
// group in the order written, one transition per frame.
class Animator final : public Component {
public:
    static void Describe(io::TypeBuilder<Animator>& t);

    void SetController(AnimatorController controller);
    const AnimatorController& Controller() const { return _controller; }

    // Switches to `state` at once (restarting it if current); pending triggers are kept.
    void Play(std::string_view state);
    void SetTrigger(std::string_view trigger);
    void ResetTrigger(std::string_view trigger);

    // Empty before the controller has a state.
    const std::string& CurrentState() const;
    bool IsInState(std::string_view state) const { return CurrentState() == state; }
    bool IsTriggerSet(std::string_view trigger) const;
    std::vector<std::string> PendingTriggers() const;
    // Seconds of game time since the current state was entered.
    float StateTime() const { return _stateTime; }
    // How many times a state has been entered (by Play or a transition), for tests and tools.
    int StateEntries() const { return _entries; }

    // One evaluation: takes at most one transition. Called by the engine each frame.
    void Evaluate(float dt);

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    void Enter(int state);
    bool TryTake(const AnimatorTransition& t);

    AnimatorController _controller;
    int _state = -1;
    std::vector<char> _pending;  // by trigger index
    float _stateTime = 0.0f;
    int _entries = 0;
};

class AnimatorSystem final : public EngineSystem {
public:
    static constexpr int kOrder = 90;  // before tweens, in the same phase
    void AfterRoutines(float dt) override;
    void Add(Animator& a) { _animators.emplace_back(&a); }
    void Remove(Animator& a);

private:
    std::vector<Ref<Animator>> _animators;  // order in which they became live
};

namespace io {
template <>
struct Codec<AnimatorController> {
    static void Read(const Value& v, AnimatorController& out, ReadContext& ctx);
    static Value Write(const AnimatorController& c);
};
}  // namespace io

}  // namespace tf::engine
