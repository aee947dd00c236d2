/*
 * Records how an action ends and serves task lookups by name. EndAction just notes the outcome,
 * which the action's tree node reads once the running hook returns; lookups go through one
 * process-wide registry guarded by a mutex.
 */
#include "platform/ai/task.h"

namespace tf::engine {

void ActionTask::EndAction(bool success) {
    if (_running) _end = success ? End::Success : End::Failure;
}

std::string TaskParamInfo::ComponentTypeName() const {
    if (type != VarType::Component) return {};
    const io::TypeInfo* t = io::Registry::Instance().Find(component);
    return t ? t->name : std::string();
}

TaskRegistry& TaskRegistry::Instance() {
    static TaskRegistry registry;
    return registry;
}

const TaskInfo* TaskRegistry::Find(std::string_view name) const {
    std::lock_guard lock(_mutex);
    // The map's transparent comparator lets the string_view be looked up without building a
    // string.
    auto it = _byName.find(name);
    return it == _byName.end() ? nullptr : it->second.get();
}

std::vector<std::string> TaskRegistry::Names() const {
    std::lock_guard lock(_mutex);
    std::vector<std::string> out;
    for (const auto& [n, _] : _byName) out.push_back(n);
    return out;
}

}  // namespace tf::engine
