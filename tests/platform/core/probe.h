#pragma once
// A component that writes every hook it receives into a journal, and can run an action in any hook.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/core/core.h"

namespace tf::test {

struct Journal {
    std::vector<std::string> lines;
    std::vector<std::string> ignored;  // hooks not written down, e.g. "FixedUpdate"
    void Add(std::string line) {
        for (const auto& hook : ignored)
            if (line.size() > hook.size() && line.ends_with("." + hook)) return;
        lines.push_back(std::move(line));
    }
    // Everything written since the last Take.
    std::vector<std::string> Take() { return std::exchange(lines, {}); }
};

class Probe : public engine::Component {
public:
    Probe(std::string tag, Journal& journal) : _tag(std::move(tag)), _journal(&journal) { Note("ctor"); }

    // Runs `action` each time `hook` is called, after the hook is written down.
    Probe& On(const std::string& hook, std::function<void()> action) {
        _actions[hook] = std::move(action);
        return *this;
    }
    const std::string& Tag() const { return _tag; }

    void Awake() override { Hook("Awake"); }
    void OnEnable() override { Hook("OnEnable"); }
    void OnDisable() override { Hook("OnDisable"); }
    void Start() override { Hook("Start"); }
    void FixedUpdate() override { Hook("FixedUpdate"); }
    void Update() override { Hook("Update"); }
    void LateUpdate() override { Hook("LateUpdate"); }
    void OnDestroy() override { Hook("OnDestroy"); }
    void OnApplicationQuit() override { Hook("OnApplicationQuit"); }

    void Note(const std::string& what) { _journal->Add(_tag + "." + what); }

private:
    void Hook(const std::string& name) {
        Note(name);
        if (auto it = _actions.find(name); it != _actions.end()) {
            auto action = it->second;  // the action may replace itself
            action();
        }
    }

    std::string _tag;
    Journal* _journal;
    std::map<std::string, std::function<void()>> _actions;
};

// A new object named `name` under `parent` carrying one probe tagged `tag`.
inline Probe* MakeProbe(Journal& j, const std::string& name, const std::string& tag,
                        engine::Transform* parent = nullptr) {
    return engine::SceneObject::Create(name, parent)->AddComponent<Probe>(tag, j);
}

}  // namespace tf::test
