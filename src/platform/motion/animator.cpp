/*
 * Runs a named-state machine driven by triggers, and reads and writes its description as scene
 * data. SetTrigger only marks a flag; later AnimatorSystem::AfterRoutines calls Evaluate on live
 * animators, which takes at most one transition and clears the flag that caused it. States and
 * triggers are held as indexes into the controller's name lists, with _pending parallel to its
 * triggers, so a change of controller must go through SetController to reset both. The codec at
 * the end checks names while reading, so errors can point into the file.
 */
#include "platform/motion/animator.h"

#include <algorithm>

namespace tf::engine {

namespace {
// CurrentState returns a reference, so the "no state" answer needs a string that outlives the
// call.
const std::string kNoState;

// Returns -1 for an unknown name, which callers must test before they use the result as an index.
int IndexOf(const std::vector<std::string>& names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

std::string Duplicate(const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j)
            if (names[i] == names[j]) return names[i];
    return {};
}
}  // namespace

int AnimatorController::StateIndex(std::string_view name) const { return IndexOf(states, name); }
int AnimatorController::TriggerIndex(std::string_view name) const { return IndexOf(triggers, name); }

// Returns the first problem as text, or an empty string when there is none. Duplicates are looked
// for first, because lookups by name find only the first entry. An empty from is valid and means
// any state, while to and trigger must always name something.
std::string AnimatorController::Validate() const {
    if (auto d = Duplicate(states); !d.empty()) return fmt::format("state \"{}\" is listed twice", d);
    if (auto d = Duplicate(triggers); !d.empty()) return fmt::format("trigger \"{}\" is listed twice", d);
    if (!defaultState.empty() && StateIndex(defaultState) < 0)
        return fmt::format("default state \"{}\" is not one of the states", defaultState);
    for (const auto& t : transitions) {
        if (!t.from.empty() && StateIndex(t.from) < 0) return fmt::format("unknown state \"{}\"", t.from);
        if (StateIndex(t.to) < 0) return fmt::format("unknown state \"{}\"", t.to);
        if (TriggerIndex(t.trigger) < 0) return fmt::format("unknown trigger \"{}\"", t.trigger);
    }
    return {};
}

// ---- Animator ----

void Animator::Describe(io::TypeBuilder<Animator>& t) { t.Field("_controller", &Animator::_controller); }

void Animator::SetController(AnimatorController controller) {
    _controller = std::move(controller);
    // One flag per trigger of the new controller, all cleared: the old flags were numbered by the
    // old trigger list.
    _pending.assign(_controller.triggers.size(), 0);
    _state = -1;
    // Without a default state the first one is used. With states idle and run and the default run,
    // this gives 1. No states, or a default that is not listed, gives -1 and the animator stays
    // without a state.
    const int first = _controller.defaultState.empty() ? (_controller.states.empty() ? -1 : 0)
                                                        : _controller.StateIndex(_controller.defaultState);
    if (first >= 0) Enter(first);
}

// Passing the member through SetController's by-value parameter moves it out and back in, which
// sizes _pending for it. Triggers set before this point are cleared if no state had been entered.
void Animator::Awake() {
    // Scene settings are in place now; enter the default state unless code already chose one.
    if (_state < 0) SetController(std::move(_controller));
}

void Animator::OnEnable() { Engine::Require().Get<AnimatorSystem>().Add(*this); }
void Animator::OnDisable() {
    if (auto* s = Engine::Require().TryGet<AnimatorSystem>()) s->Remove(*this);
}

// Play, TryTake and SetController enter states through here, with an index already checked.
// Entering the current state again restarts its time, and _entries still goes up, so the restart
// shows even though the index is the same.
void Animator::Enter(int state) {
    _state = state;
    _stateTime = 0.0f;
    ++_entries;
}

// Jumps straight to a state without a transition, so pending triggers stay pending. An unknown
// name leaves the current state running.
void Animator::Play(std::string_view state) {
    const int i = _controller.StateIndex(state);
    if (i < 0) {
        Log::Warning("Animator on \"{}\": no state \"{}\"", GetObject().Name(), state);
        return;
    }
    Enter(i);
}

void Animator::SetTrigger(std::string_view trigger) {
    const int i = _controller.TriggerIndex(trigger);
    if (i < 0) {
        Log::Warning("Animator on \"{}\": no trigger \"{}\"", GetObject().Name(), trigger);
        return;
    }
    // _pending may still be shorter than the trigger list, for instance before SetController has
    // run. Growing it keeps the flags already set and makes the index below valid.
    _pending.resize(_controller.triggers.size(), 0);
    _pending[static_cast<std::size_t>(i)] = 1;
}

void Animator::ResetTrigger(std::string_view trigger) {
    const int i = _controller.TriggerIndex(trigger);
    if (i < 0) {
        Log::Warning("Animator on \"{}\": no trigger \"{}\"", GetObject().Name(), trigger);
        return;
    }
    // A trigger without a slot has not been set, so there is nothing to clear.
    if (static_cast<std::size_t>(i) < _pending.size()) _pending[static_cast<std::size_t>(i)] = 0;
}

// The reference points into the controller's list and is good only until the controller is
// replaced.
const std::string& Animator::CurrentState() const {
    return _state >= 0 ? _controller.states[static_cast<std::size_t>(_state)] : kNoState;
}

bool Animator::IsTriggerSet(std::string_view trigger) const {
    const int i = _controller.TriggerIndex(trigger);
    return i >= 0 && static_cast<std::size_t>(i) < _pending.size() && _pending[static_cast<std::size_t>(i)];
}

std::vector<std::string> Animator::PendingTriggers() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < _pending.size(); ++i)
        if (_pending[i]) out.push_back(_controller.triggers[i]);
    return out;
}

// Both names are resolved before anything changes, so a transition that cannot be taken leaves its
// trigger pending for another one.
bool Animator::TryTake(const AnimatorTransition& t) {
    const int trig = _controller.TriggerIndex(t.trigger);
    if (trig < 0 || static_cast<std::size_t>(trig) >= _pending.size() || !_pending[static_cast<std::size_t>(trig)])
        return false;
    const int to = _controller.StateIndex(t.to);
    if (to < 0) return false;
    _pending[static_cast<std::size_t>(trig)] = 0;
    Enter(to);
    return true;
}

void Animator::Evaluate(float dt) {
    // Time is added before transitions are tried, so a state entered in this call starts at 0, not
    // at dt.
    _stateTime += dt;
    if (_state < 0) return;
    // Only a pending trigger can take a transition; most frames have none, and the names need not be read.
    if (std::none_of(_pending.begin(), _pending.end(), [](char pending) { return pending != 0; })) return;
    // Transitions from any state come first, wherever they stand in the list, then those from the
    // current state in list order. Returning after one success means two pending triggers need at
    // least two calls.
    for (const auto& t : _controller.transitions)
        if (t.from.empty() && TryTake(t)) return;
    const std::string& current = CurrentState();
    for (const auto& t : _controller.transitions)
        if (!t.from.empty() && t.from == current && TryTake(t)) return;
}

// An animator that is not in the list is ignored, so a repeated removal does no harm.
void AnimatorSystem::Remove(Animator& a) {
    auto it = std::find_if(_animators.begin(), _animators.end(), [&](const Ref<Animator>& r) { return r == &a; });
    if (it != _animators.end()) _animators.erase(it);
}

// Drops references to destroyed animators, then evaluates the live ones. Nothing called from the
// loop may add or remove animators, since that would invalidate the iteration.
void AnimatorSystem::AfterRoutines(float dt) {
    std::erase_if(_animators, [](const Ref<Animator>& r) { return !r; });
    for (const Ref<Animator>& a : _animators)
        if (a && a->IsLive()) a->Evaluate(dt);
}

// ---- Scene data ----

namespace io {
namespace {
std::vector<std::string> Names(const Value& v, const char* what, ReadContext& ctx) {
    if (!v.IsArray()) ctx.Fail(v, fmt::format("expected an array of {} names, found {}", what, v.KindName()));
    std::vector<std::string> out;
    for (const Value& item : v.items) {
        // Empty names are refused because an empty string already means "any state" in from and
        // "not set" in defaultState.
        if (!item.IsString() || item.text.empty())
            ctx.Fail(item, fmt::format("expected a {} name, found {}", what, item.IsString() ? "\"\"" : item.KindName()));
        if (IndexOf(out, item.text) >= 0) ctx.Fail(item, fmt::format("{} \"{}\" is listed twice", what, item.text));
        out.push_back(item.text);
    }
    return out;
}

// Returns a reference into obj, so the caller copies it while the parsed tree exists. The checks
// build on each other: v is used right after the null test, so ctx.Fail must not return.
const std::string& Name(const Value& obj, const char* key, const std::vector<std::string>& allowed, const char* what,
                        ReadContext& ctx) {
    const Value* v = obj.Find(key);
    if (!v) ctx.Fail(obj, fmt::format("transition needs \"{}\"", key));
    if (!v->IsString()) ctx.Fail(*v, fmt::format("expected a {} name, found {}", what, v->KindName()));
    if (IndexOf(allowed, v->text) < 0) ctx.Fail(*v, fmt::format("unknown {} \"{}\"", what, v->text));
    return v->text;
}
}  // namespace

void Codec<AnimatorController>::Read(const Value& v, AnimatorController& out, ReadContext& ctx) {
    if (!v.IsObject()) ctx.Fail(v, fmt::format("expected an animator controller object, found {}", v.KindName()));
    // Filled aside and moved into out at the end, so a failed read leaves the caller's controller
    // as it was.
    AnimatorController c;
    // This pass collects only the name lists and rejects unknown keys. Default state and
    // transitions wait until it is done, because they are checked against those lists and may come
    // earlier in the file.
    for (const auto& [key, item] : v.members) {
        if (key == "states") {
            c.states = Names(item, "state", ctx);
        } else if (key == "triggers") {
            c.triggers = Names(item, "trigger", ctx);
        } else if (key != "defaultState" && key != "transitions") {
            ctx.Fail(item, fmt::format("unknown key \"{}\", expected states, triggers, defaultState or transitions", key));
        }
    }
    if (const Value* d = v.Find("defaultState")) {
        if (!d->IsString()) ctx.Fail(*d, fmt::format("expected a state name, found {}", d->KindName()));
        if (IndexOf(c.states, d->text) < 0) ctx.Fail(*d, fmt::format("unknown state \"{}\"", d->text));
        c.defaultState = d->text;
    }
    if (const Value* list = v.Find("transitions")) {
        if (!list->IsArray()) ctx.Fail(*list, fmt::format("expected an array of transitions, found {}", list->KindName()));
        for (const Value& t : list->items) {
            if (!t.IsObject()) ctx.Fail(t, fmt::format("expected a transition object, found {}", t.KindName()));
            for (const auto& [key, item] : t.members)
                if (key != "from" && key != "trigger" && key != "to")
                    ctx.Fail(item, fmt::format("unknown key \"{}\", expected from, trigger or to", key));
            AnimatorTransition tr;
            // A missing from stays empty and matches any state. Writing "from": "" is an error, as
            // no listed state has an empty name.
            if (t.Find("from")) tr.from = Name(t, "from", c.states, "state", ctx);
            tr.trigger = Name(t, "trigger", c.triggers, "trigger", ctx);
            tr.to = Name(t, "to", c.states, "state", ctx);
            c.transitions.push_back(std::move(tr));
        }
    }
    out = std::move(c);
}

// Writes what Read accepts. An empty defaultState or from is left out, since Read would reject ""
// as an unknown state; the three lists are written even when empty.
Value Codec<AnimatorController>::Write(const AnimatorController& c) {
    auto names = [](const std::vector<std::string>& list) {
        Value a = Value::Array();
        for (const auto& n : list) a.items.push_back(Value::String(n));
        return a;
    };
    Value v = Value::Object();
    v.members.emplace_back("states", names(c.states));
    v.members.emplace_back("triggers", names(c.triggers));
    if (!c.defaultState.empty()) v.members.emplace_back("defaultState", Value::String(c.defaultState));
    Value list = Value::Array();
    for (const auto& t : c.transitions) {
        Value o = Value::Object();
        if (!t.from.empty()) o.members.emplace_back("from", Value::String(t.from));
        o.members.emplace_back("trigger", Value::String(t.trigger));
        o.members.emplace_back("to", Value::String(t.to));
        list.items.push_back(std::move(o));
    }
    v.members.emplace_back("transitions", std::move(list));
    return v;
}
}  // namespace io

}  // namespace tf::engine
