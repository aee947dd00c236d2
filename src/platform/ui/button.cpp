/*
 * Turns a pointer press and release over a button into a call of a named component command. Types
 * put commands into the process-wide CommandRegistry; scene data and SetOnClick name one, and
 * Refusal checks that the target offers it. Button::Update remembers a press between frames and
 * passes a finished one to Click, which raises the event and then looks the command up again.
 * Codec<ButtonCall> reads the call but binds its target only once references are resolved, so
 * commands must be registered before scenes load.
 */
#include "platform/ui/button.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ui/input.h"
#include "platform/ui/widgets.h"

namespace tf::engine {

CommandRegistry& CommandRegistry::Instance() {
    static CommandRegistry registry;
    return registry;
}

void CommandRegistry::Add(std::type_index type, std::function<bool(const Component&)> isInstance,
                          std::string name, Call call) {
    const io::TypeInfo* info = io::Registry::Instance().Find(type);
    if (!info)
        throw std::logic_error(
            fmt::format("command \"{}\" offered by a type that is not registered ({})", name, type.name()));
    std::lock_guard lock(_mutex);
    // Types are compared exactly, so a derived type can still offer a name its base already has;
    // only a repeat for the same type is dropped.
    for (const Entry& e : _entries)
        if (e.type == type && e.name == name) return;
    _entries.push_back(Entry{type, std::move(isInstance), std::move(name), std::move(call)});
}

const CommandRegistry::Call* CommandRegistry::Find(const Component& c, std::string_view name) const {
    std::lock_guard lock(_mutex);
    const std::type_index own(typeid(c));
    // Two passes, because registration order must not let a base win over the component's own
    // type. If a base offered "Open" first and the derived type later, a single pass would return
    // the base's entry for a derived component.
    for (const Entry& e : _entries)
        if (e.type == own && e.name == name) return &e.call;
    for (const Entry& e : _entries)
        if (e.name == name && e.isInstance(c)) return &e.call;
    return nullptr;
}

std::vector<std::string> CommandRegistry::NamesFor(const Component& c) const {
    std::lock_guard lock(_mutex);
    std::vector<std::string> names;
    // A name offered by both the type and its base matches two entries; the search keeps it from
    // being listed twice.
    for (const Entry& e : _entries)
        if (e.isInstance(c) && std::find(names.begin(), names.end(), e.name) == names.end())
            names.push_back(e.name);
    return names;
}

namespace {
// Why `target` cannot take `method`, as a predicate of it; empty when it can.
std::string Refusal(const Component& target, std::string_view method) {
    // Find and NamesFor each take the registry's mutex themselves, and it is not recursive, so
    // they are called one after the other with no lock held here.
    if (CommandRegistry::Instance().Find(target, method)) return {};
    const auto names = CommandRegistry::Instance().NamesFor(target);
    std::string offered;
    for (const auto& n : names) offered += (offered.empty() ? "" : ", ") + n;
    return fmt::format("offers no command \"{}\" ({})", method,
                       offered.empty() ? "it offers none" : "it offers " + offered);
}
}  // namespace

void Button::Describe(io::TypeBuilder<Button>& t) {
    t.Field("_onClick", &Button::_onClick);
}

bool Button::SetOnClick(Component* target, std::string method) {
    // A null target skips the check and any method name is stored; Click then warns if the name is
    // still without a target.
    if (target) {
        if (const std::string why = Refusal(*target, method); !why.empty()) {
            Log::Error("button \"{}\": {} {}", GetObject().Name(), target->TypeName(), why);
            return false;
        }
    }
    _onClick.target = target;
    _onClick.method = std::move(method);
    return true;
}

bool Button::IsShown() const {
    if (!IsLive()) return false;
    // The nearest canvas decides: if it is not live the button is hidden, even with a live canvas
    // further up. No canvas at all also means hidden.
    for (SceneObject* o = &GetObject(); o; o = o->Parent())
        if (auto* canvas = o->GetComponent<Canvas>()) return canvas->IsLive();
    return false;
}

Rect Button::ScreenRect() const {
    const auto* rect = GetComponent<RectTransform>();
    return rect ? rect->ScreenRect() : Rect{};
}

bool Button::Contains(Vector2 p) const {
    const Rect r = ScreenRect();
    // The edges count as inside, so the size test is needed: without it the empty Rect{} of a
    // button lacking a RectTransform would hold the point (0, 0).
    return r.width > 0.0f && r.height > 0.0f && p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y &&
           p.y <= r.y + r.height;
}

bool IsOnShownButton(Vector2 point) {
    for (const Button* b : Engine::Require().FindObjectsOfType<Button>())
        if (b->IsShown() && b->Contains(point)) return true;
    return false;
}

void Button::Awake() {
    if (!GetComponent<RectTransform>())
        Log::Warning("button \"{}\" has no RectTransform and cannot be pressed", GetObject().Name());
}

void Button::Update() {
    const InputSystem& input = Engine::Require().Get<InputSystem>();
    const bool shown = IsShown();
    // Assigned on every press, so one that starts elsewhere clears the flag. The origin is tested
    // rather than the current position, which may have moved since.
    if (input.PointerWentDown()) _pressed = shown && Contains(input.PressOrigin());
    if (input.PointerWentUp()) {
        const bool click = _pressed && shown && Contains(input.State().pointerPosition);
        // Any release ends the press, clicked or not, and the flag is down before Click runs
        // outside code.
        _pressed = false;
        if (click) Click();
    }
}

void Button::OnDisable() {
    // Without this, a button disabled and enabled again while the pointer stays down would click
    // on the release.
    _pressed = false;
}

void Button::Click() {
    Clicked.Invoke(*this);
    // Read after the event, so a listener that calls SetOnClick changes what this very click
    // calls.
    Component* target = _onClick.target.Get();
    if (_onClick.method.empty()) return;
    if (!target) {
        Log::Warning("button \"{}\" was clicked but has no target for \"{}\"", GetObject().Name(),
                     _onClick.method);
        return;
    }
    // Looked up at the click: code may have set another target since the scene loaded.
    if (const CommandRegistry::Call* call = CommandRegistry::Instance().Find(*target, _onClick.method))
        (*call)(*target);
}

}  // namespace tf::engine

namespace tf::engine::io {

void Codec<ButtonCall>::Read(const Value& v, ButtonCall& out, ReadContext& ctx) {
    // Starts from an empty call, so null in the data clears whatever `out` held before.
    out = ButtonCall{};
    if (v.IsNull()) return;
    if (!v.IsObject())
        ctx.Fail(v,
                 fmt::format("expected {{\"target\": \"@id/Type\", \"method\": \"Name\"}} or null, found {}",
                             v.KindName()));
    for (const auto& [key, value] : v.members)
        if (key != "target" && key != "method")
            ctx.Fail(value, fmt::format("unknown key \"{}\", expected target or method", key));
    const Value* method = v.Find("method");
    // The code below dereferences `method` at once, so it relies on ctx.Fail not returning. The
    // same holds for the other checks here.
    if (!method) ctx.Fail(v, "a button call needs \"method\"");
    Codec<std::string>::Read(*method, out.method, ctx);
    if (out.method.empty()) ctx.Fail(*method, "the method name is empty");
    const Value* target = v.Find("target");
    if (!target || target->IsNull()) return;
    if (!target->IsString() || target->text.empty() || target->text[0] != '@')
        ctx.Fail(*target, fmt::format("expected a component reference \"@id/Type\" or null, found {}",
                                      target->KindName()));
    // The callback keeps this address, so `out` must stay where it is until references are
    // resolved. The command is checked there too, since the component is not known earlier; a
    // non-empty string returned is the error.
    ButtonCall* call = &out;
    ctx.DeferReference(*target, target->text, [call](const ResolvedRef& r) -> std::string {
        if (r.typeName.empty())
            return "does not name the component that offers the method (write \"@id/Type\")";
        if (!r.component) return fmt::format("has no component {}", r.typeName);
        if (std::string why = Refusal(*r.component, call->method); !why.empty()) return why;
        call->target = r.component;
        return {};
    });
}

Value Codec<ButtonCall>::Write(const ButtonCall& call) {
    // Read refuses an empty method name, so a call without one has to be written as null to be
    // readable again.
    if (call.method.empty()) return Value::Null();
    Value o = Value::Object();
    o.members.emplace_back("target", Value::Null());  // ids exist only in files
    o.members.emplace_back("method", Value::String(call.method));
    return o;
}

}  // namespace tf::engine::io
