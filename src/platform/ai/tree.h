#pragma once
#include <filesystem>
#include <memory>
#include <memory_resource>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ai/blackboard.h"
#include "platform/ai/task.h"
#include "platform/io/value.h"

namespace tf::engine {

// A tree file that cannot be used; the message reads "<file>:<line>:<column>: <what>".
class TreeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A blackboard variable a tree declares: {"blackboard": {"Self": "SceneObject", "Team": "Team", ...}}.
struct VariableDecl {
    std::string name;
    VarType type = VarType::Float;
    std::string componentType;
    const io::TypeInfo* info = nullptr;
};

// How a task parameter gets its value: a variable's name, or a value of its own ({"value": 2}).
struct ParamSource {
    std::string param;
    std::string variable;
    bool literal = false;
    Variable value;
};

// One node as the file describes it. Types: Sequence, Selector, Parallel, Repeat, Inverter, Succeeder,
// Wait, MoveTo, MoveAway and Action.
struct NodeDef {
    std::string type;
    io::Location where;
    std::vector<NodeDef> children;
    float seconds = 0.0f;         // Wait
    int count = -1;               // Repeat: -1 forever
    // Repeat: ends with success the first time its child ends with this status (then `count` is unused).
    enum class Until : std::uint8_t { Never, Success, Failure } until = Until::Never;
    float distance = 0.0f;        // MoveAway: metres from the target
    bool succeedOnAny = false;    // Parallel: "policy": "FirstSuccess" (else it succeeds when all do)
    std::string target;           // MoveTo, MoveAway: the variable holding the target
    const TaskInfo* task = nullptr;  // Action
    std::vector<ParamSource> params;
};

struct TreeAsset {
    std::string name;
    std::string file;
    std::vector<VariableDecl> variables;
    NodeDef root;

    const VariableDecl* FindVariable(std::string_view n) const {
        for (const auto& v : variables)
            if (v.name == n) return &v;
        return nullptr;
    }
};

// Parses and checks a tree: node types, their settings, task names, parameter names and types against
// the declared variables. Component types and tasks must be registered first. Throws TreeError.
std::shared_ptr<const TreeAsset> ParseTree(std::string_view text, std::string file, std::string name = {});
std::shared_ptr<const TreeAsset> LoadTreeFile(const std::filesystem::path& path);
// What `tetherfront check` reports for a tree file: nothing when it is good, else the error line.
std::optional<std::string> ValidateTreeFile(const std::filesystem::path& path);

// Trees by name, from <root>/<name>.json (root "assets/trees" unless set). A name is a plain file stem —
// letters, digits, spaces, '_', '-', '.' but no "..": it never becomes an arbitrary path. Each engine has
// its own library (Engine::Get<TreeLibrary>()), so matches side by side never see each other's root; the
// parsed trees themselves are constant and shared by every engine of the process through one cache keyed by
// the file's path and text, so a batch parses each file once and an edited file is parsed again.
class TreeLibrary {
public:
    // The current engine's library; throws when no engine is current.
    static TreeLibrary& Current();
    std::shared_ptr<const TreeAsset> Get(std::string_view name);  // throws TreeError
    void SetRoot(std::filesystem::path root) { _root = std::move(root); }
    const std::filesystem::path& Root() const { return _root; }
    static bool IsValidName(std::string_view name);

private:
    std::filesystem::path _root = "assets/trees";
};

enum class NodeStatus : std::uint8_t { Running, Success, Failure };

class TreeInstance;

// A live node of one runner's tree. A node that returns Success or Failure is ready to start again;
// Stop interrupts one that is running (harmless on one that is not).
class Node {
public:
    virtual ~Node() = default;
    virtual NodeStatus Tick(TreeInstance& tree) = 0;
    virtual void Stop(TreeInstance&) {}
};

// One runner's copy of a tree: its blackboard, nodes and task instances.
class TreeInstance {
public:
    // Builds the nodes and binds parameters; the blackboard must hold the tree's declared variables.
    // Throws TreeError naming what does not fit.
    TreeInstance(std::shared_ptr<const TreeAsset> asset, Blackboard& blackboard, BehaviourTreeRunner& runner);
    ~TreeInstance();

    NodeStatus Tick(float dt);
    void Stop();
    float DeltaTime() const { return _dt; }
    Blackboard& GetBlackboard() const { return _blackboard; }
    BehaviourTreeRunner& Runner() const { return _runner; }
    const TreeAsset& Asset() const { return *_asset; }

private:
    // The nodes lie together in one block, in the order a tick walks them, and go with it.
    struct Nodes {
        Nodes() = default;
        Nodes(const Nodes&) = delete;
        Nodes& operator=(const Nodes&) = delete;
        ~Nodes();
        std::pmr::monotonic_buffer_resource arena{4096};
        std::vector<Node*> built;  // in the order built: parents before their children
    };
    Node* Build(const NodeDef& spec);
    template <class T, class... A>
    T* Make(A&&... args);

    std::shared_ptr<const TreeAsset> _asset;
    Blackboard& _blackboard;
    BehaviourTreeRunner& _runner;
    Nodes _nodes;
    Node* _root = nullptr;
    float _dt = 0.0f;
    bool _running = false;
};

}  // namespace tf::engine
