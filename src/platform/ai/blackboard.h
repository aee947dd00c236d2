#pragma once
#include <deque>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>

#include "platform/core/core.h"
#include "platform/io/registry.h"

namespace tf::engine {

enum class VarType : std::uint8_t { Float, Int, Bool, Vector3, String, Object, Component };

// The name a tree file uses for a variable type; components go by their registered type name.
std::string VarTypeName(VarType type, std::string_view componentType = {});

// One typed slot of a blackboard. Component slots remember which registered type they hold (null
// info: any component).
struct Variable {
    std::string name;
    VarType type = VarType::Float;
    std::string componentType;
    const io::TypeInfo* info = nullptr;

    float number = 0.0f;
    int integer = 0;
    bool flag = false;
    Vector3 vector{0.0f};
    std::string text;
    Ref<SceneObject> object;
    Ref<Component> component;

    // False (and nothing changes) when `c` is not of the slot's component type.
    bool SetComponent(Component* c);
    // Where the value stands in the world: an object's or a component's object's position, or the vector.
    bool Position(Vector3& out) const;
};

// The named variables of one running tree. Slots keep their address for the blackboard's life, so
// task parameters bind to them once.
class Blackboard {
public:
    Variable* Find(std::string_view name);
    const Variable* Find(std::string_view name) const;
    // Adds a slot, or returns the existing one of that name when its type matches (else null).
    Variable* Add(std::string name, VarType type, std::string componentType = {}, const io::TypeInfo* info = nullptr);
    const std::deque<Variable>& Variables() const { return _vars; }

    template <class T>
    T* GetComponent(std::string_view name) const {
        const Variable* v = Find(name);
        return v && v->type == VarType::Component ? dynamic_cast<T*>(v->component.Get()) : nullptr;
    }

private:
    std::deque<Variable> _vars;
};

// ---- Task parameters ----

namespace detail {
template <class T>
struct ParamKind {
    static_assert(std::is_base_of_v<Component, T>, "task parameters are numbers, bools, vectors, strings, "
                                                   "scene objects or components");
    static constexpr VarType kType = VarType::Component;
};
template <> struct ParamKind<float> { static constexpr VarType kType = VarType::Float; };
template <> struct ParamKind<int> { static constexpr VarType kType = VarType::Int; };
template <> struct ParamKind<bool> { static constexpr VarType kType = VarType::Bool; };
template <> struct ParamKind<Vector3> { static constexpr VarType kType = VarType::Vector3; };
template <> struct ParamKind<std::string> { static constexpr VarType kType = VarType::String; };
template <> struct ParamKind<SceneObject> { static constexpr VarType kType = VarType::Object; };
}  // namespace detail

// A task's parameter: bound by the tree to a blackboard variable (reads and writes go to the variable),
// or holding its own value written in the tree file.
class TaskParamBase {
public:
    TaskParamBase() = default;
    TaskParamBase(const TaskParamBase&) = delete;
    TaskParamBase& operator=(const TaskParamBase&) = delete;

    bool IsBound() const { return _var != &_own; }
    // The bound variable's name; empty when the value is the parameter's own.
    const std::string& VariableName() const { return _var->name; }
    void Bind(Variable* v) { _var = v ? v : &_own; }
    // Gives the parameter a value of its own (unbinding it).
    void SetOwnValue(const Variable& v) {
        const VarType type = _own.type;
        _own = v;
        _own.type = type;
        _var = &_own;
    }
    Variable& Slot() { return *_var; }

protected:
    Variable _own;
    Variable* _var = &_own;
};

template <class T>
class TaskParam : public TaskParamBase {
public:
    static constexpr VarType kType = detail::ParamKind<T>::kType;

    TaskParam() { _own.type = kType; }

    // Objects and components: the target, or null. Values: a copy.
    auto Value() const {
        if constexpr (std::is_same_v<T, float>) return _var->number;
        else if constexpr (std::is_same_v<T, int>) return _var->integer;
        else if constexpr (std::is_same_v<T, bool>) return _var->flag;
        else if constexpr (std::is_same_v<T, Vector3>) return _var->vector;
        else if constexpr (std::is_same_v<T, std::string>) return _var->text;
        else if constexpr (std::is_same_v<T, SceneObject>) return _var->object.Get();
        else return dynamic_cast<T*>(_var->component.Get());
    }
    template <class V>
    void SetValue(V&& v) {
        if constexpr (std::is_same_v<T, float>) _var->number = v;
        else if constexpr (std::is_same_v<T, int>) _var->integer = v;
        else if constexpr (std::is_same_v<T, bool>) _var->flag = v;
        else if constexpr (std::is_same_v<T, Vector3>) _var->vector = v;
        else if constexpr (std::is_same_v<T, std::string>) _var->text = std::forward<V>(v);
        else if constexpr (std::is_same_v<T, SceneObject>) _var->object = v;
        else _var->SetComponent(static_cast<Component*>(v));
    }
};

}  // namespace tf::engine
