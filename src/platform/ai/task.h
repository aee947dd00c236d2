#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/ai/blackboard.h"

namespace tf::engine {

class BehaviourTreeRunner;
class ActionNode;
class TreeInstance;

// Base of the game's own tree leaves. The tree calls OnExecute when the action starts, then OnUpdate in
// the same tick and every tick after until the action ends with EndAction; OnStop follows the end, or an
// interruption (the runner switched off, a parent ending early). Parameters are TaskParam members
// listed in the task's static Describe, bound to blackboard variables by the tree file.
class ActionTask {
public:
    virtual ~ActionTask() = default;

    SceneObject& Agent() const { return *_agent; }
    BehaviourTreeRunner& Runner() const { return *_runner; }
    Blackboard& GetBlackboard() const { return *_blackboard; }
    // Game seconds since the action started.
    float ElapsedTime() const { return _elapsed; }
    bool IsRunning() const { return _running; }
    const std::string& TaskName() const { return _name; }

    // Ends the action with success or failure; the tree moves on in this same tick.
    void EndAction(bool success);

protected:
    virtual void OnExecute() {}
    virtual void OnUpdate() {}
    virtual void OnStop() {}

private:
    friend class ActionNode;
    friend class TreeInstance;
    enum class End : std::uint8_t { None, Success, Failure };
    SceneObject* _agent = nullptr;
    BehaviourTreeRunner* _runner = nullptr;
    Blackboard* _blackboard = nullptr;
    std::string _name;
    float _elapsed = 0.0f;
    bool _running = false;
    End _end = End::None;
};

struct TaskParamInfo {
    std::string name;
    VarType type = VarType::Float;
    std::type_index component = std::type_index(typeid(void));  // for component parameters
    std::function<TaskParamBase&(ActionTask&)> access;
    // The registered name of the component type, or empty when it is not registered.
    std::string ComponentTypeName() const;
};

struct TaskInfo {
    std::string name;
    std::function<std::unique_ptr<ActionTask>()> create;
    std::vector<TaskParamInfo> params;
    const TaskParamInfo* FindParam(std::string_view n) const {
        for (const auto& p : params)
            if (p.name == n) return &p;
        return nullptr;
    }
};

template <class T>
class TaskBuilder {
public:
    explicit TaskBuilder(TaskInfo& info) : _info(info) {}
    // A parameter named as tree files write it.
    template <class P, class C>
    void Param(std::string name, TaskParam<P> C::*member) {
        static_assert(std::is_base_of_v<C, T>);
        TaskParamInfo p;
        p.name = std::move(name);
        p.type = TaskParam<P>::kType;
        if constexpr (TaskParam<P>::kType == VarType::Component) p.component = std::type_index(typeid(P));
        p.access = [member](ActionTask& t) -> TaskParamBase& { return static_cast<C&>(static_cast<T&>(t)).*member; };
        _info.params.push_back(std::move(p));
    }

private:
    TaskInfo& _info;
};

// Tasks by the names tree files use. Process-wide and constant once registration is done, like the
// component registry.
class TaskRegistry {
public:
    static TaskRegistry& Instance();

    template <class T>
    const TaskInfo& Register(std::string name) {
        static_assert(std::is_base_of_v<ActionTask, T>);
        std::lock_guard lock(_mutex);
        if (auto it = _byName.find(name); it != _byName.end()) return *it->second;
        auto info = std::make_unique<TaskInfo>();
        info->name = name;
        info->create = [] { return std::make_unique<T>(); };
        if constexpr (requires(TaskBuilder<T>& b) { T::Describe(b); }) {
            TaskBuilder<T> b(*info);
            T::Describe(b);
        }
        const TaskInfo& ref = *info;
        _byName.emplace(std::move(name), std::move(info));
        return ref;
    }
    const TaskInfo* Find(std::string_view name) const;
    std::vector<std::string> Names() const;

private:
    mutable std::mutex _mutex;
    std::map<std::string, std::unique_ptr<TaskInfo>, std::less<>> _byName;
};

}  // namespace tf::engine
