#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/ai/blackboard.h"
#include "platform/ai/tree.h"
#include "platform/core/core.h"
#include "platform/io/registry.h"

namespace tf::engine {

// A tree named in scene settings ("_tree": "Bot" reads assets/trees/Bot.json).
struct TreeRef {
    std::shared_ptr<const TreeAsset> asset;
};

// Blackboard values written in scene settings, by variable name:
//   "_variables": {"Self": "@bot", "Team": "@bot/Team", "Speed": 2.5, "Home": [0, 0, 4], "Armed": true}
// A reference to an object fills a component variable with the object's first component of that type.
struct BlackboardSettings {
    struct Entry {
        std::string name;
        io::Location where;
        enum class Kind : std::uint8_t { Number, Bool, Vector3, String, Object, Component } kind = Kind::Number;
        double number = 0.0;
        bool isInteger = false;
        bool flag = false;
        Vector3 vector{0.0f};
        std::string text;
        Ref<SceneObject> object;
        Ref<Component> component;
    };
    std::vector<Entry> entries;
};

// Runs a behaviour tree on its object: one tick per frame, in Update, while it is switched on and live.
// Switching off (or the component stopping being live) interrupts the running nodes; switching on again
// starts from the root. A tree that ends starts again at the next tick unless `_restart` is off, in
// which case the runner switches itself off.
class BehaviourTreeRunner final : public Component {
public:
    static void Describe(io::TypeBuilder<BehaviourTreeRunner>& t);

    void SetTree(std::shared_ptr<const TreeAsset> tree);
    const TreeAsset* Tree() const { return _tree.asset.get(); }
    // A blackboard value as the scene settings would give it; takes effect at the next binding.
    BlackboardSettings& Settings() { return _variables; }

    void SwitchOn();
    void SwitchOff();
    bool IsOn() const { return _on; }
    void SetRestart(bool restart) { _restart = restart; }

    // The running tree's variables (empty until the tree is bound at creation or by SetTree).
    Blackboard& GetBlackboard() { return _blackboard; }
    bool IsBound() const { return _instance != nullptr; }
    // One tick now, as a frame does; returns the root's status.
    NodeStatus Tick(float dt);
    std::int64_t TickCount() const { return _ticks; }
    NodeStatus LastStatus() const { return _last; }

protected:
    void Awake() override;
    void OnDisable() override;
    void Update() override;

private:
    void Bind();
    void Interrupt();

    TreeRef _tree;
    BlackboardSettings _variables;
    bool _startOn = true;
    bool _restart = true;

    Blackboard _blackboard;
    std::unique_ptr<TreeInstance> _instance;
    std::int64_t _ticks = 0;
    NodeStatus _last = NodeStatus::Running;
    bool _on = true;
    bool _awake = false;
    bool _switchedEarly = false;
    bool _ticking = false;
    bool _interruptRequested = false;
};

namespace io {
template <>
struct Codec<TreeRef> {
    static void Read(const Value& v, TreeRef& out, ReadContext& ctx);
    static Value Write(const TreeRef& t);
};
template <>
struct Codec<BlackboardSettings> {
    static void Read(const Value& v, BlackboardSettings& out, ReadContext& ctx);
    static Value Write(const BlackboardSettings& s);
};
}  // namespace io

}  // namespace tf::engine
