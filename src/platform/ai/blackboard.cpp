/*
 * Holds the named, typed variables a behaviour tree works on. Slots are found by a linear search
 * on the name, and Add uses the same search first, so a name exists at most once. A Variable has a
 * member for every kind of value, and its type tells which of them counts.
 */
#include "platform/ai/blackboard.h"

namespace tf::engine {

std::string VarTypeName(VarType type, std::string_view componentType) {
    switch (type) {
        case VarType::Float: return "Float";
        case VarType::Int: return "Int";
        case VarType::Bool: return "Bool";
        case VarType::Vector3: return "Vector3";
        case VarType::String: return "String";
        case VarType::Object: return "SceneObject";
        case VarType::Component: return componentType.empty() ? "Component" : std::string(componentType);
    }
    return "?";
}

bool Variable::SetComponent(Component* c) {
    // Null passes for every slot and clears it; a slot without type info takes any component.
    if (c && info && !info->isInstance(*c)) return false;
    component = c;
    return true;
}

bool Variable::Position(Vector3& out) const {
    switch (type) {
        case VarType::Vector3: out = vector; return true;
        case VarType::Object:
            if (!object) return false;
            out = object->GetTransform().Position();
            return true;
        case VarType::Component:
            if (!component) return false;
            out = component->GetTransform().Position();
            return true;
        // Numbers, bools and strings have no place in the world, so `out` stays untouched.
        default: return false;
    }
}

Variable* Blackboard::Find(std::string_view name) {
    for (auto& v : _vars)
        if (v.name == name) return &v;
    return nullptr;
}

const Variable* Blackboard::Find(std::string_view name) const {
    for (const auto& v : _vars)
        if (v.name == name) return &v;
    return nullptr;
}

Variable* Blackboard::Add(std::string name, VarType type, std::string componentType, const io::TypeInfo* info) {
    // Adding "Speed" as Float twice returns the same slot; asking for it as Int afterwards gives
    // null and leaves the slot as it was.
    if (Variable* v = Find(name)) return v->type == type && v->componentType == componentType ? v : nullptr;
    // A deque grows at its end without moving its elements, so pointers handed out earlier stay
    // valid.
    Variable& v = _vars.emplace_back();
    v.name = std::move(name);
    v.type = type;
    v.componentType = std::move(componentType);
    v.info = info;
    return &v;
}

}  // namespace tf::engine
