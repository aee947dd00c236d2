#pragma once
// Interface buttons. A click calls a command of a component named in scene data:
//   {"type": "Button", "_onClick": {"target": "@levels/LevelsHandler", "method": "LoadNextLevel"}}
// A command is a method without arguments that a component type offers to scene data under a name,
// registered once next to the type's own registration:
//   engine::RegisterCommand<LevelsHandler>("LoadNextLevel", &LevelsHandler::LoadNextLevel);
// A scene that names a command its target does not offer does not load. A template may leave the target
// null for its instances to set ("overrides": {"Next/Button": {"_onClick": {...}}}).
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/core/engine.h"
#include "platform/io/registry.h"
#include "platform/render/texture.h"

namespace tf::engine {

// The commands of the registered component types. Process-wide and constant once registration is done,
// like the component registry whose types it extends.
class CommandRegistry {
public:
    using Call = std::function<void(Component&)>;

    static CommandRegistry& Instance();

    // Offers `method` of T under `name`; T must be registered in the component registry first (else
    // std::logic_error). Registering a name again for the same type keeps the first.
    template <class T>
    void Register(std::string name, void (T::*method)()) {
        static_assert(std::is_base_of_v<Component, T>);
        Add(
            std::type_index(typeid(T)),
            [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; }, std::move(name),
            [method](Component& c) { (static_cast<T&>(c).*method)(); });
    }

    // The command `name` of the component's own type, else of the first registered base that offers it;
    // null when there is none.
    const Call* Find(const Component& c, std::string_view name) const;
    // Every name the component offers, in registration order, for messages and tools.
    std::vector<std::string> NamesFor(const Component& c) const;

private:
    struct Entry {
        std::type_index type;
        std::function<bool(const Component&)> isInstance;
        std::string name;
        Call call;
    };
    void Add(std::type_index type, std::function<bool(const Component&)> isInstance, std::string name,
             Call call);

    mutable std::mutex _mutex;
    std::deque<Entry> _entries;  // stable addresses: Find hands out pointers into it
};

template <class T>
void RegisterCommand(std::string name, void (T::*method)()) {
    CommandRegistry::Instance().Register<T>(std::move(name), method);
}

// What a click calls. Scene data: {"target": "@id/Type" | null, "method": "Name"}, or null for nothing.
struct ButtonCall {
    Ref<Component> target;
    std::string method;
};

// A rectangle of the interface that calls its command when the pointer goes down inside it and comes up
// inside it again while the button is shown. Every source of input (recorded, the autopilot, the window)
// clicks it the same way, through the pointer. Needs a RectTransform on its object.
class Button final : public Component {
public:
    const ButtonCall& OnClick() const { return _onClick; }
    // False, with the previous call kept, when the target does not offer the command.
    bool SetOnClick(Component* target, std::string method);
    // Live, and under a live canvas (its own object's or a parent's).
    bool IsShown() const;
    // The rectangle a press must fall in; empty (zero size) without a RectTransform.
    Rect ScreenRect() const;
    // The rectangle holds `point` (interface pixels).
    bool Contains(Vector2 point) const;

    // After each click, before the command runs.
    Event<Button, Button&> Clicked;

    static void Describe(io::TypeBuilder<Button>& t);

protected:
    // At creation: a button without a rectangle cannot be pressed; says so once.
    void Awake() override;
    void Update() override;
    // A hidden button forgets a press in progress.
    void OnDisable() override;

private:
    void Click();

    ButtonCall _onClick;
    bool _pressed = false;
};

// A shown button of the current engine's scenes holds `point` (interface pixels): a press that starts
// there belongs to that button, and the joystick leaves it alone.
bool IsOnShownButton(Vector2 point);

}  // namespace tf::engine

namespace tf::engine::io {
template <>
struct Codec<ButtonCall> {
    static void Read(const Value& v, ButtonCall& out, ReadContext& ctx);
    static Value Write(const ButtonCall& call);
};
}  // namespace tf::engine::io
