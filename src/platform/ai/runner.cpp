/*
 * Runs a behaviour tree for one scene object. The codecs at the end turn scene data into a tree
 * reference and a list of typed entries; Bind later builds a blackboard from the tree's
 * declarations and those entries, and creates the tree instance on top of it. While the runner is
 * on, Update ticks that instance once per call. A binding error is logged and leaves no instance,
 * so the runner stays idle. SwitchOff and OnDisable stop the tree through Interrupt, which waits
 * for a running tick to return.
 */
#include "platform/ai/runner.h"

namespace tf::engine {

void BehaviourTreeRunner::Describe(io::TypeBuilder<BehaviourTreeRunner>& t) {
    t.Field("_tree", &BehaviourTreeRunner::_tree);
    t.Field("_variables", &BehaviourTreeRunner::_variables);
    t.Field("_startOn", &BehaviourTreeRunner::_startOn);
    t.Field("_restart", &BehaviourTreeRunner::_restart);
}

namespace {
using Entry = BlackboardSettings::Entry;

// The words carry their own article because Assign puts them straight after "the scene gives".
const char* KindName(Entry::Kind k) {
    switch (k) {
        case Entry::Kind::Number: return "a number";
        case Entry::Kind::Bool: return "a boolean";
        case Entry::Kind::Vector3: return "a 3-vector";
        case Entry::Kind::String: return "a string";
        case Entry::Kind::Object: return "a scene object";
        case Entry::Kind::Component: return "a component";
    }
    return "a value";
}

// Makes a slot for a scene value the tree does not declare, taking the type from the value itself:
// 3 read as an integer gives an Int slot, 2.5 a Float one. A component slot made this way has no
// type info, so it accepts any component.
Variable* AddInferred(Blackboard& bb, const Entry& e) {
    switch (e.kind) {
        case Entry::Kind::Number: return bb.Add(e.name, e.isInteger ? VarType::Int : VarType::Float);
        case Entry::Kind::Bool: return bb.Add(e.name, VarType::Bool);
        case Entry::Kind::Vector3: return bb.Add(e.name, VarType::Vector3);
        case Entry::Kind::String: return bb.Add(e.name, VarType::String);
        case Entry::Kind::Object: return bb.Add(e.name, VarType::Object);
        case Entry::Kind::Component: return bb.Add(e.name, VarType::Component);
    }
    return nullptr;
}

// Puts a scene value into a declared slot; an error text when it does not fit.
std::string Assign(Variable& v, const Entry& e) {
    const auto mismatch = [&] {
        return fmt::format("variable \"{}\" is {} but the scene gives {}", v.name,
                           VarTypeName(v.type, v.componentType), KindName(e.kind));
    };
    switch (v.type) {
        case VarType::Float:
            // Any number fits a Float slot, integers included, so a scene may write 2 for a
            // declared float.
            if (e.kind != Entry::Kind::Number) return mismatch();
            v.number = static_cast<float>(e.number);
            return {};
        case VarType::Int:
            // 2.5 is refused here rather than cut to 2. The flag also guarantees the int range,
            // which the codec checked on reading, so the cast below cannot overflow.
            if (e.kind != Entry::Kind::Number || !e.isInteger) return mismatch();
            v.integer = static_cast<int>(e.number);
            return {};
        case VarType::Bool:
            if (e.kind != Entry::Kind::Bool) return mismatch();
            v.flag = e.flag;
            return {};
        case VarType::Vector3:
            if (e.kind != Entry::Kind::Vector3) return mismatch();
            v.vector = e.vector;
            return {};
        case VarType::String:
            if (e.kind != Entry::Kind::String) return mismatch();
            v.text = e.text;
            return {};
        case VarType::Object:
            if (e.kind == Entry::Kind::Object) v.object = e.object;
            else if (e.kind == Entry::Kind::Component) v.object = e.component ? &e.component->GetObject() : nullptr;
            else return mismatch();
            return {};
        case VarType::Component: {
            Component* c = nullptr;
            if (e.kind == Entry::Kind::Component) {
                c = e.component.Get();
            } else if (e.kind == Entry::Kind::Object) {
                // An object reference may fill a component slot: the first living component of the
                // declared type is used, in the object's own order. With several of the same type,
                // the later ones are passed over.
                if (e.object)
                    for (const auto& comp : e.object->Components())
                        if (comp->IsAlive() && (!v.info || v.info->isInstance(*comp))) {
                            c = comp.get();
                            break;
                        }
                // Only an object that is there but lacks the component is reported; an empty
                // object reference goes on as null.
                if (e.object && !c)
                    return fmt::format("variable \"{}\": object \"{}\" has no component {}", v.name, e.object->Name(),
                                       VarTypeName(v.type, v.componentType));
            } else {
                return mismatch();
            }
            if (!v.SetComponent(c))
                return fmt::format("variable \"{}\" holds {}, and {} is not one", v.name,
                                   VarTypeName(v.type, v.componentType), c->TypeName());
            return {};
        }
    }
    return mismatch();
}
}  // namespace

void BehaviourTreeRunner::Awake() {
    _awake = true;
    // A switch made before creation (a starter's own Awake earlier in the file) wins over the setting.
    if (!_switchedEarly) _on = _startOn;
    // Comes after the switch is settled and copies references out of the scene entries, so those
    // must be resolved by this time.
    Bind();
}

void BehaviourTreeRunner::SetTree(std::shared_ptr<const TreeAsset> tree) {
    Interrupt();
    _tree.asset = std::move(tree);
    if (_awake) Bind();
}

void BehaviourTreeRunner::Bind() {
    // The instance works on the blackboard's slots, so it has to go before the blackboard is
    // replaced; otherwise its parameters would point at destroyed variables.
    _instance.reset();
    _blackboard = Blackboard();
    if (!_tree.asset) return;
    const TreeAsset& tree = *_tree.asset;
    // Declared slots come first, so scene values are checked against the tree's types. A declared
    // Float given 3 stays Float; without the declaration the same value would create an Int slot.
    for (const auto& d : tree.variables) _blackboard.Add(d.name, d.type, d.componentType, d.info);
    try {
        for (const auto& e : _variables.entries) {
            Variable* v = _blackboard.Find(e.name);
            if (!v) v = AddInferred(_blackboard, e);
            if (!v) throw TreeError(fmt::format("variable \"{}\" is given twice", e.name));
            if (std::string error = Assign(*v, e); !error.empty()) throw TreeError(error);
        }
        // Built last, when every slot exists and holds its starting value for the tasks to bind
        // to.
        _instance = std::make_unique<TreeInstance>(_tree.asset, _blackboard, *this);
    } catch (const std::exception& ex) {
        // Without an instance, Tick returns Failure and Update does nothing, so one bad tree or
        // value costs only this runner.
        _instance.reset();
        Log::Error("BehaviourTreeRunner on \"{}\": tree \"{}\" ({}): {}", GetObject().Name(), tree.name, tree.file,
                   ex.what());
    }
}

// Only sets the flag; the tree itself is first ticked by the next Update. Before Awake the choice
// is also remembered, so that the scene setting does not overwrite it.
void BehaviourTreeRunner::SwitchOn() {
    _on = true;
    if (!_awake) _switchedEarly = true;
}

void BehaviourTreeRunner::SwitchOff() {
    _on = false;
    if (!_awake) _switchedEarly = true;
    Interrupt();
}

void BehaviourTreeRunner::Interrupt() {
    if (_ticking) {
        _interruptRequested = true;  // a task switched us off mid-tick: stop once the tick unwinds
        return;
    }
    if (_instance) _instance->Stop();
}

// _on is left as it was, so a runner that was on resumes ticking when its updates come back,
// without another SwitchOn.
void BehaviourTreeRunner::OnDisable() { Interrupt(); }

// Advances the tree one step whether or not the runner is on; Update is what checks the switch.
// The ticking mark must surround the call, since tasks may switch the runner off from inside it.
NodeStatus BehaviourTreeRunner::Tick(float dt) {
    if (!_instance) return NodeStatus::Failure;
    _ticking = true;
    _last = _instance->Tick(dt);
    _ticking = false;
    ++_ticks;
    // A stop requested during the tick is carried out now that no task is on the call stack. The
    // status returned is still the one the tick gave.
    if (_interruptRequested) {
        _interruptRequested = false;
        _instance->Stop();
    } else if (_last != NodeStatus::Running && !_restart) {
        _on = false;
    }
    return _last;
}

void BehaviourTreeRunner::Update() {
    if (_on && _instance) Tick(Time::DeltaTime());
}

// ---- Scene data ----

namespace io {

void Codec<TreeRef>::Read(const Value& v, TreeRef& out, ReadContext& ctx) {
    // Cleared first, so a null value means no tree and an earlier one does not linger.
    out.asset.reset();
    if (v.IsNull()) return;
    if (!v.IsString()) ctx.Fail(v, fmt::format("expected the name of a tree in assets/trees, found {}", v.KindName()));
    try {
        out.asset = TreeLibrary::Current().Get(v.text);
    } catch (const std::exception& e) {
        // The library's error is raised again against this value, which ties the message to its
        // place in the scene data.
        ctx.Fail(v, fmt::format("tree \"{}\": {}", v.text, e.what()));
    }
}

// Mirrors Read: the tree's name goes out, or null for none, and the name finds the same tree in
// the library again.
Value Codec<TreeRef>::Write(const TreeRef& t) { return t.asset ? Value::String(t.asset->name) : Value::Null(); }

// The form of each value decides its kind, because the tree's declarations are not consulted until
// Bind.
void Codec<BlackboardSettings>::Read(const Value& v, BlackboardSettings& out, ReadContext& ctx) {
    if (!v.IsObject()) ctx.Fail(v, fmt::format("expected an object of blackboard values, found {}", v.KindName()));
    out.entries.clear();
    out.entries.resize(v.members.size());  // sized first: deferred references keep element addresses
    for (std::size_t i = 0; i < v.members.size(); ++i) {
        const auto& [name, item] = v.members[i];
        Entry& e = out.entries[i];
        e.name = name;
        e.where = item.where;
        // Compares with the entries already read, so the error points at the second use of a name.
        for (std::size_t j = 0; j < i; ++j)
            if (out.entries[j].name == name) ctx.Fail(item, fmt::format("variable \"{}\" is given twice", name));
        if (item.IsNumber()) {
            if (!std::isfinite(item.number)) ctx.Fail(item, "expected a finite number");
            e.kind = Entry::Kind::Number;
            e.number = item.number;
            // A whole number outside the int range is kept but not marked as integer: 3000000000
            // is above 2147483647, so it would create a Float slot and be refused by a declared
            // Int.
            e.isInteger = item.isInteger && item.integer >= std::numeric_limits<int>::min() &&
                          item.integer <= std::numeric_limits<int>::max();
        } else if (item.IsBool()) {
            e.kind = Entry::Kind::Bool;
            e.flag = item.boolean;
        } else if (item.IsArray()) {
            Codec<Vector3>::Read(item, e.vector, ctx);
            e.kind = Entry::Kind::Vector3;
        } else if (item.IsString() && !item.text.empty() && item.text[0] == '@') {
            // A leading @ marks a reference, and a slash in it selects a component: "@door" names
            // an object, "@door/Team" its Team. Plain text therefore cannot begin with @.
            e.kind = item.text.find('/') == std::string::npos ? Entry::Kind::Object : Entry::Kind::Component;
            // The target may not exist yet while the scene is being read, so the entry is filled
            // when references are resolved. The returned text is the error; empty means success.
            ctx.DeferReference(item, item.text, [&e](const ResolvedRef& r) -> std::string {
                e.object = r.object;
                if (e.kind == Entry::Kind::Component) {
                    if (!r.component) return fmt::format("has no component {}", r.typeName);
                    e.component = r.component;
                }
                return {};
            });
        } else if (item.IsString()) {
            e.kind = Entry::Kind::String;
            e.text = item.text;
        } else {
            ctx.Fail(item, fmt::format("expected a number, a boolean, a 3-vector, a string or a reference \"@id\", "
                                       "found {}", item.KindName()));
        }
    }
}

Value Codec<BlackboardSettings>::Write(const BlackboardSettings& s) {
    Value v = Value::Object();
    for (const auto& e : s.entries) {
        Value item;
        switch (e.kind) {
            // Integers go out as integers, so that reading them again marks them as such and they
            // still fit an Int slot.
            case Entry::Kind::Number: item = e.isInteger ? Value::Int(static_cast<int>(e.number)) : Value::Number(e.number); break;
            case Entry::Kind::Bool: item = Value::Bool(e.flag); break;
            case Entry::Kind::Vector3: item = Codec<Vector3>::Write(e.vector); break;
            case Entry::Kind::String: item = Value::String(e.text); break;
            default: item = Value::Null(); break;  // ids exist only in files
        }
        v.members.emplace_back(e.name, std::move(item));
    }
    return v;
}

}  // namespace io
}  // namespace tf::engine
