/*
 * Turns a tree file's JSON into a read-only TreeAsset, then builds running nodes from that asset.
 * Parser checks structure, names and parameter types and reports the first problem as a TreeError
 * with its place in the file. TreeLibrary maps a tree name to a file and shares parsed assets
 * through one process-wide cache, while each TreeInstance has its own nodes and so its own
 * progress. Building resolves variable names to pointers into the blackboard, so the blackboard
 * must hold the tree's variables beforehand. A tick runs from the root downwards; nodes remember
 * where they were while Running and reset when they end or are stopped.
 */
#include "platform/ai/tree.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <sstream>

#include "platform/ai/runner.h"
#include "platform/core/engine.h"
#include "platform/io/loader.h"
#include "platform/nav/nav_mesh_agent.h"

namespace tf::engine {

namespace {

using io::Value;

// ---- Reading tree files ----

class Parser {
public:
    explicit Parser(std::string file) : _file(std::move(file)) {}

    // Callers pass the most specific value they have, since its position is what the message
    // shows, as in "trees/Bot.json:12:9: ...". Being noreturn, it lets the code after a failed
    // check rely on the condition holding.
    [[noreturn]] void Fail(const Value& at, const std::string& what) const {
        throw TreeError(fmt::format("{}:{}:{}: {}", _file, at.where.line, at.where.column, what));
    }

    // Makes a misspelt key an error instead of a setting that is silently ignored: "chldren" in a
    // Sequence gives "unknown key "chldren" in Sequence node, expected type, name, children".
    void Keys(const Value& obj, std::initializer_list<std::string_view> allowed, std::string_view what) const {
        for (const auto& [key, item] : obj.members) {
            bool ok = false;
            for (auto a : allowed) ok = ok || a == key;
            if (ok) continue;
            std::string list;
            for (auto a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
            Fail(item, fmt::format("unknown key \"{}\" in {}, expected {}", key, what, list));
        }
    }

    // The returned reference points into obj, so it is valid only as long as the parsed document
    // is.
    const Value& Require(const Value& obj, std::string_view key, std::string_view what) const {
        const Value* v = obj.Find(key);
        if (!v) Fail(obj, fmt::format("{} needs \"{}\"", what, key));
        return *v;
    }

    // Built-in names are tried before the registry, so a registered type called "Int" could not be
    // reached here. Component types must be registered before a tree that names them is parsed.
    VariableDecl Declaration(const std::string& name, const Value& v) const {
        if (!v.IsString()) Fail(v, fmt::format("variable \"{}\": expected a type name, found {}", name, v.KindName()));
        VariableDecl d;
        d.name = name;
        const std::string& t = v.text;
        if (t == "Float" || t == "Number") d.type = VarType::Float;
        else if (t == "Int") d.type = VarType::Int;
        else if (t == "Bool") d.type = VarType::Bool;
        else if (t == "Vector3") d.type = VarType::Vector3;
        else if (t == "String") d.type = VarType::String;
        else if (t == "SceneObject") d.type = VarType::Object;
        else if (t == "Component") d.type = VarType::Component;
        else if (const io::TypeInfo* info = io::Registry::Instance().Find(t)) {
            // The plain "Component" case above leaves info null, and CheckBinding reads that as
            // "exact type not known".
            d.type = VarType::Component;
            d.componentType = t;
            d.info = info;
        } else {
            Fail(v, fmt::format("variable \"{}\": unknown type \"{}\", expected Float, Int, Bool, Vector3, String, "
                                "SceneObject, Component or a registered component type", name, t));
        }
        return d;
    }

    // Converts the inside of {"value": ...} to the parameter's own type. Only the field matching
    // that type is filled.
    Variable Literal(const TaskParamInfo& p, const Value& v, const std::string& where) const {
        Variable out;
        out.type = p.type;
        switch (p.type) {
            case VarType::Float:
                if (!v.IsNumber()) Fail(v, fmt::format("{}: expected a number, found {}", where, v.KindName()));
                out.number = static_cast<float>(v.number);
                break;
            case VarType::Int:
                if (!v.IsNumber() || !v.isInteger) Fail(v, fmt::format("{}: expected an integer", where));
                out.integer = static_cast<int>(v.integer);
                break;
            case VarType::Bool:
                if (!v.IsBool()) Fail(v, fmt::format("{}: expected true or false, found {}", where, v.KindName()));
                out.flag = v.boolean;
                break;
            case VarType::Vector3:
                if (!v.IsArray() || v.items.size() != 3 || !v.items[0].IsNumber() || !v.items[1].IsNumber() ||
                    !v.items[2].IsNumber())
                    Fail(v, fmt::format("{}: expected a 3-vector ([x, y, z])", where));
                out.vector = {static_cast<float>(v.items[0].number), static_cast<float>(v.items[1].number),
                              static_cast<float>(v.items[2].number)};
                break;
            case VarType::String:
                if (!v.IsString()) Fail(v, fmt::format("{}: expected a string, found {}", where, v.KindName()));
                out.text = v.text;
                break;
            case VarType::Object:
            case VarType::Component:
                // Objects and components cannot be written as literals. Fail does not return, so
                // these cases need no break.
                Fail(v, fmt::format("{}: takes {}; bind it to a blackboard variable", where,
                                    VarTypeName(p.type, p.ComponentTypeName())));
        }
        return out;
    }

    // Kinds must match exactly, with no conversion: an Int variable is refused for a Float
    // parameter.
    void CheckBinding(const TaskParamInfo& p, const VariableDecl& d, const Value& at, const std::string& where) const {
        const std::string wants = VarTypeName(p.type, p.ComponentTypeName());
        bool ok = p.type == d.type;
        // A parameter of type Component takes any component variable. Otherwise a variable with a
        // registered type must have exactly the parameter's type, so a derived type is refused
        // too, while a variable declared as plain "Component" passes because there is no type to
        // compare.
        if (ok && p.type == VarType::Component && p.component != std::type_index(typeid(Component)) && d.info)
            ok = d.info->type == p.component;
        if (!ok)
            Fail(at, fmt::format("{} takes {}, but variable \"{}\" is {}", where, wants, d.name,
                                 VarTypeName(d.type, d.componentType)));
    }

    // Checks one node and, through the child lambda, everything below it. The tree's variables
    // must already be filled in, because targets and parameters are looked up in them here.
    NodeDef Node(const Value& v, const TreeAsset& tree, int depth) const {
        if (!v.IsObject()) Fail(v, fmt::format("expected a node object, found {}", v.KindName()));
        // The root has depth 0, so 65 levels are accepted. The limit also bounds the recursion of
        // Build, Tick and Stop, which go as deep as the tree does.
        if (depth > 64) Fail(v, "nodes are nested too deeply");
        NodeDef n;
        // Kept in the definition so that Build can still point at the node in the file when the
        // JSON is gone.
        n.where = v.where;
        const Value& type = Require(v, "type", "a node");
        if (!type.IsString()) Fail(type, fmt::format("expected a node type name, found {}", type.KindName()));
        n.type = type.text;
        const std::string what = fmt::format("{} node", n.type);
        auto child = [&](const Value& c) { n.children.push_back(Node(c, tree, depth + 1)); };

        if (n.type == "Sequence" || n.type == "Selector" || n.type == "Parallel") {
            if (n.type == "Parallel") Keys(v, {"type", "name", "children", "policy"}, what);
            else Keys(v, {"type", "name", "children"}, what);
            const Value& list = Require(v, "children", what);
            if (!list.IsArray() || list.items.empty())
                Fail(list, fmt::format("{}: expected a non-empty array of nodes", what));
            for (const Value& c : list.items) child(c);
            // Only a Parallel can get here with a policy, since Keys has already refused that key
            // on Sequence and Selector. The "count" and "until" checks below depend on Keys in the
            // same way.
            if (const Value* p = v.Find("policy")) {
                if (!p->IsString() || (p->text != "AllSucceed" && p->text != "FirstSuccess"))
                    Fail(*p, "expected policy \"AllSucceed\" or \"FirstSuccess\"");
                n.succeedOnAny = p->text == "FirstSuccess";
            }
        } else if (n.type == "Repeat" || n.type == "Inverter" || n.type == "Succeeder") {
            if (n.type == "Repeat") Keys(v, {"type", "name", "child", "count", "until"}, what);
            else Keys(v, {"type", "name", "child"}, what);
            child(Require(v, "child", what));
            if (const Value* c = v.Find("count")) {
                // Zero and negatives other than -1 are refused, and the upper bound keeps the cast
                // to int in range.
                if (!c->IsNumber() || !c->isInteger || (c->integer < 1 && c->integer != -1) || c->integer > 1000000000)
                    Fail(*c, "expected a repeat count of at least 1, or -1 for forever");
                n.count = static_cast<int>(c->integer);
            }
            if (const Value* u = v.Find("until")) {
                if (!u->IsString() || (u->text != "Success" && u->text != "Failure"))
                    Fail(*u, "expected until \"Success\" or \"Failure\"");
                if (v.Find("count")) Fail(*u, "a Repeat takes either \"count\" or \"until\", not both");
                n.until = u->text == "Success" ? NodeDef::Until::Success : NodeDef::Until::Failure;
            }
        } else if (n.type == "Wait") {
            Keys(v, {"type", "name", "seconds"}, what);
            const Value& s = Require(v, "seconds", what);
            // Written as !(x >= 0) rather than x < 0 so that a NaN would be refused as well. The
            // distance check below uses the same form.
            if (!s.IsNumber() || !(s.number >= 0.0) || s.number > 1e9)
                Fail(s, "expected a number of seconds, 0 or more");
            n.seconds = static_cast<float>(s.number);
        } else if (n.type == "MoveTo" || n.type == "MoveAway") {
            if (n.type == "MoveAway") {
                Keys(v, {"type", "name", "target", "distance"}, what);
                const Value& d = Require(v, "distance", what);
                if (!d.IsNumber() || !(d.number > 0.0) || d.number > 1e4)
                    Fail(d, "expected a distance in metres, more than 0");
                // Always above 0 for MoveAway, which is how MoveToNode tells the two node types
                // apart.
                n.distance = static_cast<float>(d.number);
            } else {
                Keys(v, {"type", "name", "target"}, what);
            }
            const Value& t = Require(v, "target", what);
            if (!t.IsString()) Fail(t, fmt::format("expected a variable name, found {}", t.KindName()));
            const VariableDecl* d = tree.FindVariable(t.text);
            if (!d) Fail(t, fmt::format("{} target: no blackboard variable \"{}\"", n.type, t.text));
            if (d->type != VarType::Object && d->type != VarType::Component && d->type != VarType::Vector3)
                Fail(t, fmt::format("{} target: variable \"{}\" is {}, expected a scene object, a component or "
                                    "a Vector3", n.type, t.text, VarTypeName(d->type, d->componentType)));
            n.target = t.text;
        } else if (n.type == "Action") {
            Keys(v, {"type", "name", "task", "params"}, what);
            const Value& t = Require(v, "task", what);
            if (!t.IsString()) Fail(t, fmt::format("expected a task name, found {}", t.KindName()));
            // The asset keeps this pointer. The registry holds each TaskInfo through a unique_ptr,
            // so registering more tasks later does not move it.
            n.task = TaskRegistry::Instance().Find(t.text);
            if (!n.task) Fail(t, fmt::format("unknown task \"{}\"", t.text));
            // Stands in for absent "params" so that the loop has something to walk and the check
            // for unbound parameters still runs.
            static const Value kNoParams = Value::Object();
            const Value* params = v.Find("params");
            if (params && !params->IsObject())
                Fail(*params, fmt::format("expected an object of parameters, found {}", params->KindName()));
            if (!params) params = &kNoParams;
            for (const auto& [key, item] : params->members) {
                const TaskParamInfo* p = n.task->FindParam(key);
                if (!p) {
                    std::string names;
                    for (const auto& q : n.task->params) names += (names.empty() ? "" : ", ") + q.name;
                    Fail(item, fmt::format("task {} has no parameter \"{}\" (it has: {})", n.task->name, key,
                                           names.empty() ? "none" : names));
                }
                const std::string where = fmt::format("parameter {} of task {}", key, n.task->name);
                ParamSource src;
                src.param = key;
                // A bare string is always a variable name, even for a String parameter: "Home"
                // binds the variable Home, while the text itself has to be written {"value":
                // "Home"}.
                if (item.IsString()) {
                    const VariableDecl* d = tree.FindVariable(item.text);
                    if (!d) Fail(item, fmt::format("{}: no blackboard variable \"{}\"", where, item.text));
                    CheckBinding(*p, *d, item, where);
                    src.variable = item.text;
                } else if (item.IsObject() && item.members.size() == 1 && item.Find("value")) {
                    src.literal = true;
                    src.value = Literal(*p, *item.Find("value"), where);
                } else {
                    Fail(item, fmt::format("{}: expected a variable name or {{\"value\": ...}}", where));
                }
                n.params.push_back(std::move(src));
            }
            // Parameters have no implied defaults: each one the task describes must appear in
            // "params", or the whole file is refused.
            for (const auto& p : n.task->params) {
                bool given = false;
                for (const auto& src : n.params) given = given || src.param == p.name;
                if (!given) Fail(v, fmt::format("parameter {} of task {} is not bound", p.name, n.task->name));
            }
        } else {
            Fail(type, fmt::format("unknown node type \"{}\", expected Sequence, Selector, Parallel, Repeat, "
                                   "Inverter, Succeeder, Wait, MoveTo, MoveAway or Action", n.type));
        }
        return n;
    }

    // "blackboard" may be left out, which gives a tree with no variables; "root" is required.
    std::shared_ptr<const TreeAsset> Tree(const Value& doc, std::string name) const {
        if (!doc.IsObject()) Fail(doc, fmt::format("expected a tree object, found {}", doc.KindName()));
        Keys(doc, {"blackboard", "root"}, "a tree");
        auto tree = std::make_shared<TreeAsset>();
        tree->file = _file;
        tree->name = std::move(name);
        if (const Value* bb = doc.Find("blackboard")) {
            if (!bb->IsObject()) Fail(*bb, fmt::format("expected an object of variables, found {}", bb->KindName()));
            for (const auto& [key, item] : bb->members) {
                if (key.empty()) Fail(item, "a variable needs a name");
                if (tree->FindVariable(key)) Fail(item, fmt::format("variable \"{}\" is declared twice", key));
                tree->variables.push_back(Declaration(key, item));
            }
        }
        // Must come after the variables are read, as Node resolves names against them. The
        // position of the two keys in the file therefore does not matter.
        tree->root = Node(Require(doc, "root", "a tree"), *tree, 0);
        return tree;
    }

private:
    std::string _file;
};

// ---- Nodes ----

constexpr float kTimeTolerance = 1e-5f;  // float frame times summing to a whole second
constexpr float kArrivalTolerance = 0.05f;  // metres beyond the stopping distance still counted as there

// The span is empty after construction. Build points it at arena storage and fills it before the
// first tick.
class CompositeNode : public Node {
public:
    std::span<Node*> children;
};

// Runs children in order, moving on within the same tick when one ends. As a sequence it stops at
// the first Failure, as a selector at the first Success; if no child stops it, the opposite result
// is returned.
class SequenceNode final : public CompositeNode {
public:
    explicit SequenceNode(bool selector) : _selector(selector) {}
    NodeStatus Tick(TreeInstance& tree) override {
        const NodeStatus stopOn = _selector ? NodeStatus::Success : NodeStatus::Failure;
        // Resumes at the child that was Running, without asking earlier ones again. With children
        // A, B, C, if A succeeds and B is Running, _index stays 1 and the next tick begins at B.
        for (; _index < children.size(); ++_index) {
            const NodeStatus s = children[_index]->Tick(tree);
            if (s == NodeStatus::Running) return s;
            if (s == stopOn) {
                _index = 0;
                return s;
            }
        }
        _index = 0;
        return _selector ? NodeStatus::Failure : NodeStatus::Success;
    }
    void Stop(TreeInstance& tree) override {
        // Only the child at _index can be running. It may also be idle, so each node's Stop has to
        // be harmless on a node that has not started.
        if (_index < children.size()) children[_index]->Stop(tree);
        _index = 0;
    }

private:
    std::size_t _index = 0;
    bool _selector;
};

// Ticks its unfinished children one after another in each tick and keeps their results in _status,
// so a child that has ended is not started again while its siblings still run.
class ParallelNode final : public CompositeNode {
public:
    // `status`: one slot per child, each Running.
    ParallelNode(bool succeedOnAny, std::span<NodeStatus> status) : _status(status), _succeedOnAny(succeedOnAny) {}
    NodeStatus Tick(TreeInstance& tree) override {
        std::size_t successes = 0, failures = 0;
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (_status[i] == NodeStatus::Running) _status[i] = children[i]->Tick(tree);
            successes += _status[i] == NodeStatus::Success;
            failures += _status[i] == NodeStatus::Failure;
            const bool decided = _succeedOnAny ? _status[i] == NodeStatus::Success : _status[i] == NodeStatus::Failure;
            if (decided) {
                // Copied before Stop, which sets all the slots back to Running. The deciding
                // child's slot is no longer Running at this point, so Stop passes it over and
                // interrupts only the others.
                const NodeStatus result = _status[i];
                Stop(tree);
                return result;
            }
        }
        // Nothing was decided early, so once all have ended the outcome is uniform: all succeeded
        // under AllSucceed, all failed under FirstSuccess.
        if (successes + failures < children.size()) return NodeStatus::Running;
        std::fill(_status.begin(), _status.end(), NodeStatus::Running);
        return _succeedOnAny ? NodeStatus::Failure : NodeStatus::Success;
    }
    void Stop(TreeInstance& tree) override {
        // A Running slot does not prove that the child was ever ticked. If child 0 decides the
        // first tick, child 1 still gets a Stop without having started.
        for (std::size_t i = 0; i < children.size(); ++i)
            if (_status[i] == NodeStatus::Running) children[i]->Stop(tree);
        std::fill(_status.begin(), _status.end(), NodeStatus::Running);
    }

private:
    std::span<NodeStatus> _status;
    bool _succeedOnAny;
};

// The child is set by Build right after construction and must not be null by the first tick or
// Stop.
class DecoratorNode : public Node {
public:
    Node* child = nullptr;
    void Stop(TreeInstance& tree) override { child->Stop(tree); }
};

// Starts its child again after each run, from the next tick, so that an instant child cannot spin a
// whole tick away.
class RepeatNode final : public DecoratorNode {
public:
    RepeatNode(int count, NodeDef::Until until) : _count(count), _until(until) {}
    NodeStatus Tick(TreeInstance& tree) override {
        const NodeStatus s = child->Tick(tree);
        if (s == NodeStatus::Running) return NodeStatus::Running;
        // With "until", the child's wanted result ends the node with Success, even when the wanted
        // result is Failure. Any other result means another run next tick.
        if (_until != NodeDef::Until::Never) {
            const NodeStatus wanted = _until == NodeDef::Until::Success ? NodeStatus::Success : NodeStatus::Failure;
            return s == wanted ? NodeStatus::Success : NodeStatus::Running;
        }
        // Counts runs whatever their result. With count 3 and an instant child, ticks one and two
        // return Running and the third returns Success. For -1 the first test fails, so _done is
        // not incremented and cannot overflow.
        if (_count > 0 && ++_done >= _count) {
            _done = 0;
            return NodeStatus::Success;
        }
        return NodeStatus::Running;
    }
    void Stop(TreeInstance& tree) override {
        child->Stop(tree);
        _done = 0;
    }

private:
    int _count;
    NodeDef::Until _until;
    int _done = 0;
};

class InverterNode final : public DecoratorNode {
public:
    // Running passes through unchanged; only a final result is swapped.
    NodeStatus Tick(TreeInstance& tree) override {
        const NodeStatus s = child->Tick(tree);
        if (s == NodeStatus::Running) return s;
        return s == NodeStatus::Success ? NodeStatus::Failure : NodeStatus::Success;
    }
};

class SucceederNode final : public DecoratorNode {
public:
    NodeStatus Tick(TreeInstance& tree) override {
        return child->Tick(tree) == NodeStatus::Running ? NodeStatus::Running : NodeStatus::Success;
    }
};

// Counts the ticks' game time, the first tick's included: Wait 1 at 60 frames per second ends on its
// 60th tick.
class WaitNode final : public Node {
public:
    explicit WaitNode(float seconds) : _seconds(seconds) {}
    NodeStatus Tick(TreeInstance& tree) override {
        _elapsed += tree.DeltaTime();
        // Wait 0 ends in its first tick. Time beyond the limit is dropped with the reset, not
        // carried into the next wait.
        if (_elapsed + kTimeTolerance < _seconds) return NodeStatus::Running;
        _elapsed = 0.0f;
        return NodeStatus::Success;
    }
    void Stop(TreeInstance&) override { _elapsed = 0.0f; }

private:
    float _seconds;
    float _elapsed = 0.0f;
};

// Walks to the target; with a distance, to the point that far from the target on the agent's side of it,
// fixed when the move starts (a step back out of a trigger volume).
class MoveToNode final : public Node {
public:
    // A distance of 0 means walking to the target itself; anything above 0 means moving away.
    explicit MoveToNode(Variable* target, float awayDistance = 0.0f) : _target(target), _away(awayDistance) {}
    NodeStatus Tick(TreeInstance& tree) override {
        // Looked up at tick time and retried while none is found, so an agent added to the object
        // later is picked up. The warning is given once per node, though every such tick fails.
        if (!_agent) _agent = tree.Runner().GetComponent<NavMeshAgent>();
        if (!_agent) {
            if (!_warned) Log::Warning("MoveTo on \"{}\": the object has no NavMeshAgent", tree.Runner().GetObject().Name());
            _warned = true;
            return NodeStatus::Failure;
        }
        NavMeshAgent& agent = *_agent;
        Vector3 target;
        // A retreat keeps the goal from its first tick; computing it anew would shift it as the
        // agent or the target moves. A plain MoveTo reads the target each tick and so follows it.
        if (_away > 0.0f && _moving) {
            target = _goal;
        } else {
            if (!_target->Position(target)) return Fail(agent);
            if (_away > 0.0f) target = AwayFrom(target, agent);
        }
        // Compared with the goal last requested, not the previous tick's position, so slow drift
        // adds up until it passes 1 cm and a new path is asked for.
        if (!_moving || glm::distance(target, _goal) > 0.01f) {
            // Set before SetDestination so that a refusal goes through Fail with _moving true and
            // clears the path.
            _moving = true;
            _goal = target;
            agent.SetStopped(false);
            if (!agent.SetDestination(target)) return Fail(agent);
        }
        // A partial path ends short of the target: there is no way there.
        if (!agent.HasPath() || agent.PathStatus() != NavPathStatus::Complete) return Fail(agent);
        // Tested after the path check, so reaching the end of a partial path does not count as
        // arrival. With a stopping distance of 0.5, up to 0.55 metres remaining is close enough.
        if (agent.RemainingDistance() <= agent.StoppingDistance() + kArrivalTolerance) {
            _moving = false;
            return NodeStatus::Success;
        }
        return NodeStatus::Running;
    }
    void Stop(TreeInstance&) override {
        // Only a path this node asked for is cleared; stopping an idle node leaves the agent's
        // current path alone.
        if (_moving && _agent) _agent->ResetPath();
        _moving = false;
    }

private:
    // Works in the ground plane and keeps the agent's height. With the target at (0, 0, 0), the
    // agent at (3, 1, 4) and a distance of 10, dir becomes (0.6, 0, 0.8) and the goal (6, 1, 8).
    Vector3 AwayFrom(const Vector3& from, const NavMeshAgent& agent) const {
        const Vector3 at = agent.GetTransform().Position();
        Vector3 dir{at.x - from.x, 0.0f, at.z - from.z};
        const float len = glm::length(dir);
        // Standing on the target: step back along the way the agent faces.
        if (len < 1e-4f) dir = -agent.GetTransform().Forward();
        else dir /= len;
        return Vector3(from.x, at.y, from.z) + dir * _away;
    }
    NodeStatus Fail(NavMeshAgent& agent) {
        if (_moving) agent.ResetPath();
        _moving = false;
        return NodeStatus::Failure;
    }
    Variable* _target;
    float _away;
    Ref<NavMeshAgent> _agent;
    Vector3 _goal{0.0f};
    bool _moving = false;
    bool _warned = false;
};

}  // namespace

// Drives one ActionTask through its hooks and turns its end state into a node status. It stands
// outside the unnamed namespace because ActionTask names tf::engine::ActionNode as a friend, and a
// class inside that namespace would be a different type without access to the private fields.
class ActionNode final : public Node {
public:
    ActionNode(std::unique_ptr<ActionTask> task, BehaviourTreeRunner& runner) : _task(std::move(task)), _runner(runner) {}

    NodeStatus Tick(TreeInstance& tree) override {
        ActionTask& t = *_task;
        if (!t._running) {
            t._running = true;
            t._elapsed = 0.0f;
            t._end = ActionTask::End::None;
            Call(&ActionTask::OnExecute, "OnExecute");
        } else {
            // Not added on the starting tick, so the first OnUpdate sees 0 and, at 0.1 s per tick,
            // the third sees 0.2.
            t._elapsed += tree.DeltaTime();
        }
        // Skipped when OnExecute has already ended the action, so such a task gets OnExecute and
        // OnStop but no OnUpdate.
        if (t._end == ActionTask::End::None) Call(&ActionTask::OnUpdate, "OnUpdate");
        if (t._end == ActionTask::End::None) return NodeStatus::Running;
        // Read before Finish, which clears _end.
        const NodeStatus s = t._end == ActionTask::End::Success ? NodeStatus::Success : NodeStatus::Failure;
        Finish();
        return s;
    }
    void Stop(TreeInstance&) override {
        if (_task->_running) Finish();
    }

private:
    void Finish() {
        // Cleared before OnStop runs: the task sees IsRunning() as false there, and a Stop
        // arriving during the hook does not call it a second time.
        _task->_running = false;
        _task->_end = ActionTask::End::None;
        Call(&ActionTask::OnStop, "OnStop");
    }
    // A task that throws is logged and ends in failure; the tree and the frame go on.
    void Call(void (ActionTask::*hook)(), const char* name) {
        try {
            (_task.get()->*hook)();
        } catch (...) {
            const std::string where = fmt::format("task {}.{}", _task->_name, name);
            if (Engine* e = Engine::Current()) e->ReportException(&_runner, where.c_str());
            // Replaces a success the hook may have signalled before throwing. A throw from OnStop
            // is only reported, because _running is already false and the result has been settled.
            if (_task->_running) _task->_end = ActionTask::End::Failure;
        }
    }
    std::unique_ptr<ActionTask> _task;
    BehaviourTreeRunner& _runner;
};

// ---- Files ----

std::shared_ptr<const TreeAsset> ParseTree(std::string_view text, std::string file, std::string name) {
    Value doc;
    try {
        doc = io::ParseJson(text);
    } catch (const io::ParseError& e) {
        // Gives JSON syntax errors the same type and file:line:column form as Parser's own errors.
        throw TreeError(fmt::format("{}:{}:{}: {}", file, e.where.line, e.where.column, e.what()));
    }
    // Has to happen before file is moved into the parser below.
    if (name.empty()) name = std::filesystem::path(file).stem().string();
    return Parser(std::move(file)).Tree(doc, std::move(name));
}

namespace {
// Opened in binary so the text is the file's exact bytes, which also form part of the cache key.
// An empty file gives an empty string here and is left to the JSON parser.
std::string ReadTreeText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TreeError(fmt::format("{}: cannot read the tree file", path.string()));
    std::ostringstream text;
    text << in.rdbuf();
    // Catches a read that breaks off after a successful open, which would otherwise pass as a
    // shorter file.
    if (in.bad()) throw TreeError(fmt::format("{}: cannot read the tree file", path.string()));
    return std::move(text).str();
}
}  // namespace

// Reads and parses on every call, without the cache that TreeLibrary::Get uses.
std::shared_ptr<const TreeAsset> LoadTreeFile(const std::filesystem::path& path) {
    return ParseTree(ReadTreeText(path), path.string(), path.stem().string());
}

// Returns nothing for a file that loads, otherwise the error message. The game's tasks and
// component types must be registered first, or the trees using them are reported as invalid.
std::optional<std::string> ValidateTreeFile(const std::filesystem::path& path) {
    try {
        LoadTreeFile(path);
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

TreeLibrary& TreeLibrary::Current() { return Engine::Require().Get<TreeLibrary>(); }

// A name is a single file name: separators are not in the allowed set, and ".." is refused
// anywhere, even in "a..b". Single inner dots are fine, so "Bot.v2" is accepted. The empty check
// comes first because front() needs a character.
bool TreeLibrary::IsValidName(std::string_view name) {
    if (name.empty() || name.size() > 128 || name.find("..") != std::string_view::npos || name.front() == '.' ||
        name.front() == ' ')
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                        c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

namespace {
// Parsed trees of the process, by file and text. Entries are never changed once made, so engines on other
// threads may hold and read them freely; only the map itself needs the lock.
class ParsedTrees {
public:
    static ParsedTrees& Instance() {
        static ParsedTrees cache;
        return cache;
    }
    std::shared_ptr<const TreeAsset> Get(const std::filesystem::path& file, std::string_view name) {
        // The file is read on every call and its text is part of the key, so an edited file gets a
        // new entry while holders of the earlier asset keep theirs.
        std::string text = ReadTreeText(file);
        std::string key = file.lexically_normal().generic_string();
        // The NUL bytes keep path, name and text from running together, so different combinations
        // cannot form the same key.
        key += '\0';
        key += name;
        key += '\0';
        key += text;
        {
            std::lock_guard lock(_mutex);
            if (auto it = _trees.find(key); it != _trees.end()) return it->second;
        }
        // Parsed outside the lock: two threads may both parse a new file once; the first entry stays.
        auto tree = ParseTree(text, file.string(), std::string(name));
        std::lock_guard lock(_mutex);
        // If another thread stored the same key meanwhile, emplace keeps that entry and returns
        // it, and the tree parsed here is dropped. A parse that throws stores nothing.
        return _trees.emplace(std::move(key), std::move(tree)).first->second;
    }

private:
    std::mutex _mutex;
    std::map<std::string, std::shared_ptr<const TreeAsset>, std::less<>> _trees;
};
}  // namespace

std::shared_ptr<const TreeAsset> TreeLibrary::Get(std::string_view name) {
    if (!IsValidName(name))
        throw TreeError(fmt::format("\"{}\" is not a tree name (letters, digits, spaces, '_', '-', '.')", name));
    // The extension is appended as text; replace_extension would turn "Bot.v2" into "Bot.json".
    const std::filesystem::path file = _root / (std::string(name) + ".json");
    // The root is the assets folder's trees/: a link may lead elsewhere in that folder, not out of it.
    const std::filesystem::path root = _root.has_filename() ? _root : _root.parent_path();
    // For a root of "assets/trees/" the step above drops the trailing slash, so the parent is
    // "assets" and not "assets/trees". A bare "trees" has no parent and uses the current folder.
    const std::filesystem::path assets =
        root.has_parent_path() ? root.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    // A missing file skips the link check and is reported by ReadTreeText as unreadable.
    if (std::filesystem::exists(file, ec) && !io::InsideAssets(file, assets)) throw TreeError(io::LeadsOutside(file, assets));
    return ParsedTrees::Instance().Get(file, name);
}

// ---- Instances ----

TreeInstance::TreeInstance(std::shared_ptr<const TreeAsset> asset, Blackboard& blackboard, BehaviourTreeRunner& runner)
    : _asset(std::move(asset)), _blackboard(blackboard), _runner(runner) {
    // If Build throws, the constructor fails, and the nodes made so far are still destroyed
    // through _nodes.
    _root = Build(_asset->root);
}

// Destruction does not stop the tree: a running task gets its destructor but no OnStop unless Stop
// was called first.
TreeInstance::~TreeInstance() = default;

// Nodes are made with placement new in the arena, so their destructors have to be called by hand.
// The child lists and status slots hold only pointers and enum values and need none.
TreeInstance::Nodes::~Nodes() {
    // Parents before children, each list in order: as a tree of owners would go.
    for (Node* n : built) n->~Node();
}

template <class T, class... A>
T* TreeInstance::Make(A&&... args) {
    // Makes room first, so the push_back below cannot throw and leave a constructed node that
    // nobody would destroy.
    _nodes.built.reserve(_nodes.built.size() + 1);
    T* n = new (_nodes.arena.allocate(sizeof(T), alignof(T))) T(std::forward<A>(args)...);
    _nodes.built.push_back(n);
    return n;
}

// Makes the node first and then its subtree, which puts parents before children in the built list.
Node* TreeInstance::Build(const NodeDef& spec) {
    // Nodes keep the returned pointer for their whole life, so the blackboard must not move or
    // remove these variables while the instance exists.
    auto variable = [&](const std::string& name) {
        Variable* v = _blackboard.Find(name);
        if (!v) throw TreeError(fmt::format("{}:{}:{}: no blackboard variable \"{}\"", _asset->file, spec.where.line,
                                            spec.where.column, name));
        return v;
    };
    auto slots = [&]<class T>(std::size_t n, T value) {
        T* p = static_cast<T*>(_nodes.arena.allocate(n * sizeof(T), alignof(T)));
        std::uninitialized_fill_n(p, n, value);
        return std::span<T>(p, n);
    };
    // The list of children right after their parent, each child's subtree after it.
    auto composite = [&](CompositeNode* n) -> Node* {
        n->children = slots(spec.children.size(), static_cast<Node*>(nullptr));
        for (std::size_t i = 0; i < spec.children.size(); ++i) n->children[i] = Build(spec.children[i]);
        return n;
    };
    auto decorator = [&](DecoratorNode* n) -> Node* {
        n->child = Build(spec.children.at(0));
        return n;
    };
    if (spec.type == "Sequence") return composite(Make<SequenceNode>(false));
    if (spec.type == "Selector") return composite(Make<SequenceNode>(true));
    if (spec.type == "Parallel")
        return composite(Make<ParallelNode>(spec.succeedOnAny, slots(spec.children.size(), NodeStatus::Running)));
    if (spec.type == "Repeat") return decorator(Make<RepeatNode>(spec.count, spec.until));
    if (spec.type == "Inverter") return decorator(Make<InverterNode>());
    if (spec.type == "Succeeder") return decorator(Make<SucceederNode>());
    if (spec.type == "Wait") return Make<WaitNode>(spec.seconds);
    if (spec.type == "MoveTo") return Make<MoveToNode>(variable(spec.target));
    if (spec.type == "MoveAway") return Make<MoveToNode>(variable(spec.target), spec.distance);
    if (spec.type == "Action" && spec.task) {
        // The context fields are filled only after create(), so a task's constructor cannot use
        // Agent(), Runner() or GetBlackboard(); its hooks can.
        std::unique_ptr<ActionTask> task = spec.task->create();
        task->_agent = &_runner.GetObject();
        task->_runner = &_runner;
        task->_blackboard = &_blackboard;
        task->_name = spec.task->name;
        for (const ParamSource& src : spec.params) {
            const TaskParamInfo* p = spec.task->FindParam(src.param);
            if (!p) continue;
            TaskParamBase& param = p->access(*task);
            if (src.literal) param.SetOwnValue(src.value);
            else param.Bind(variable(src.variable));
        }
        return Make<ActionNode>(std::move(task), _runner);
    }
    throw TreeError(fmt::format("{}:{}:{}: unknown node type \"{}\"", _asset->file, spec.where.line, spec.where.column,
                                spec.type));
}

NodeStatus TreeInstance::Tick(float dt) {
    // Stored before the root ticks, since timed nodes and actions read it during the walk.
    _dt = dt;
    const NodeStatus s = _root->Tick(*this);
    _running = s == NodeStatus::Running;
    return s;
}

void TreeInstance::Stop() {
    // Does nothing on a tree that has ended or was already stopped, so OnStop is not repeated.
    if (_running) _root->Stop(*this);
    _running = false;
}

}  // namespace tf::engine
