/*
 * Builds small behaviour trees from JSON text, runs them in a test engine and checks node results,
 * task lifecycle, blackboard binding and the wording of errors. Most runner tests follow one path:
 * ProbeNode writes an action node, Tree wraps it in a full document and parses it, MakeRunner puts
 * the tree on a new object, and Runs reads back how many times probes ended. Time advances either
 * by engine frames, when scheduling matters, or by direct Tick calls, when one result per call is
 * wanted. The TreeFile tests need no runner: they check parsing, file lookup, sharing between
 * engines and the limits on where a tree may be read from. Probes share one static journal
 * pointer, so a test that sets it must clear it before its vector goes away.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "platform/ai/runner.h"
#include "platform/ai/types.h"
#include "platform/core/core.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/nav_mesh_agent.h"
#include "platform/physics/collider.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

using namespace tf::engine;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Counts its runs and ends as its `Succeed` parameter says, after `Ticks` updates.
class Probe : public ActionTask {
public:
    // Ended runs are counted whatever their result, so a failing probe raises Runs just as a
    // succeeding one does.
    TaskParam<bool> Succeed;
    TaskParam<int> Ticks;
    TaskParam<float> Runs;  // written back: how many times the probe ended
    // The strings are the keys used under "params" in the JSON. Their order shows in the parser's
    // message "it has: Succeed, Ticks, Runs", which a TreeFile test compares, so reordering or
    // adding a parameter means changing that text too.
    static void Describe(TaskBuilder<Probe>& t) {
        t.Param("Succeed", &Probe::Succeed);
        t.Param("Ticks", &Probe::Ticks);
        t.Param("Runs", &Probe::Runs);
    }
    // Null means no recording. It points at a vector local to the test, shared by all probes, and
    // must be set back to null before that vector is destroyed, or a later probe would write
    // through a dangling pointer.
    static inline std::vector<std::string>* journal = nullptr;

protected:
    void OnExecute() override { Note("execute"); }
    void OnUpdate() override {
        // Counts the current update first, so Ticks of 1 ends on the first update and Ticks of 3
        // on the third. A value of 0 or less behaves like 1.
        if (++_updates < Ticks.Value()) return;
        // Cleared before ending, so that the next run of the same probe counts from zero again.
        _updates = 0;
        Runs.SetValue(Runs.Value() + 1.0f);
        EndAction(Succeed.Value());
    }
    // Noted both when the probe ends by itself and when it is interrupted. An interrupted run is
    // recognised by a "stop" entry without a rise in Runs.
    void OnStop() override { Note("stop"); }

private:
    void Note(const char* what) {
        // An entry looks like "execute@60": the event, then the engine frame in which it happened,
        // which lets tests check timing as well as order.
        if (journal) journal->push_back(fmt::format("{}@{}", what, Time::FrameCount()));
    }
    int _updates = 0;
};

// Writes the runner's own object into its parameter.
class Remember : public ActionTask {
public:
    TaskParam<SceneObject> Self;
    TaskParam<Transform> Where;
    static void Describe(TaskBuilder<Remember>& t) {
        t.Param("Self", &Remember::Self);
        t.Param("Where", &Remember::Where);
    }

protected:
    void OnUpdate() override {
        Self.SetValue(&Agent());
        Where.SetValue(&Agent().GetTransform());
        EndAction(true);
    }
};

class Thrower : public ActionTask {
protected:
    void OnUpdate() override { throw std::runtime_error("task blew up"); }
};

// Has to run before any tree naming these tasks is parsed, since an unknown task name is a parse
// error. Tree calls it each time, so the same names are registered repeatedly within one process.
void RegisterTestTasks() {
    RegisterAiTypes();
    io::RegisterCoreTypes();
    TaskRegistry::Instance().Register<Probe>("Probe");
    TaskRegistry::Instance().Register<Remember>("Remember");
    TaskRegistry::Instance().Register<Thrower>("Thrower");
}

// Doubled braces are literal braces to fmt. The result holds constants as {"value": true} and
// {"value": 1}, while the bare string "Runs" binds that parameter to the blackboard variable of
// the same name, so probes in one tree add to one shared count.
std::string ProbeNode(bool succeed, int ticks = 1) {
    return fmt::format(R"({{"type": "Action", "task": "Probe",
        "params": {{"Succeed": {{"value": {}}}, "Ticks": {{"value": {}}}, "Runs": "Runs"}}}})",
                       succeed ? "true" : "false", ticks);
}

// Declares Runs as a Float in each tree, which the Runs helper relies on. `extraVars` is pasted
// straight after that entry, so a non-empty value must begin with a comma, as in `, "Goal":
// "Vector3"`.
std::shared_ptr<const TreeAsset> Tree(const std::string& root, const std::string& extraVars = "") {
    RegisterTestTasks();
    return ParseTree(fmt::format(R"({{"blackboard": {{"Runs": "Float"{}}}, "root": {}}})", extraVars, root),
                     "test.json");
}

BehaviourTreeRunner* MakeRunner(std::shared_ptr<const TreeAsset> tree, const char* name = "Bot") {
    auto* r = SceneObject::Create(name)->AddComponent<BehaviourTreeRunner>();
    r->SetTree(std::move(tree));
    return r;
}

// Dereferences the lookup unchecked, so the tree must be bound and must declare Runs, as those
// built by Tree do.
float Runs(BehaviourTreeRunner& r) { return r.GetBlackboard().Find("Runs")->number; }

// At 60 frames a second the wait ends on frame 60 and the probe runs in that same tick. The next
// round starts one tick later, on frame 61, and its wait ends on frame 120, so the period stays
// exactly 60 frames with no drift.
TEST(BehaviourTree, RepeatedWaitThenActionRunsTheActionEachSecond) {
    TestEngine t;
    std::vector<std::string> journal;
    Probe::journal = &journal;
    auto* r = MakeRunner(Tree(R"({"type": "Repeat", "child": {"type": "Sequence", "children": [
        {"type": "Wait", "seconds": 1}, )" + ProbeNode(true) + "]}}"));
    t.Frames(59);
    EXPECT_EQ(Runs(*r), 0.0f);
    t.Frames(1);
    EXPECT_EQ(Runs(*r), 1.0f);
    t.Seconds(3);
    EXPECT_EQ(Runs(*r), 4.0f);
    EXPECT_THAT(journal, ElementsAre("execute@60", "stop@60", "execute@120", "stop@120", "execute@180", "stop@180",
                                     "execute@240", "stop@240"));
    // A Repeat with neither "count" nor "until" goes on for ever, so the tree is still running
    // after four rounds.
    EXPECT_EQ(r->LastStatus(), NodeStatus::Running);
    Probe::journal = nullptr;
}

TEST(BehaviourTree, RunnerSwitchedOffStopsTickingAndInterruptsTheRunningAction) {
    TestEngine t;
    std::vector<std::string> journal;
    Probe::journal = &journal;
    auto* r = MakeRunner(Tree(ProbeNode(true, 10)));
    t.Frames(3);
    EXPECT_EQ(r->TickCount(), 3);
    r->SwitchOff();
    // The stop carries frame 3, which shows that SwitchOff interrupts the action at once rather
    // than on the next frame.
    EXPECT_THAT(journal, ElementsAre("execute@1", "stop@3"));
    t.Frames(20);
    EXPECT_EQ(r->TickCount(), 3);
    EXPECT_EQ(Runs(*r), 0.0f);
    r->SwitchOn();  // starts again from the root
    t.Frames(10);
    EXPECT_EQ(Runs(*r), 1.0f);
    // Three frames ran before the switch and twenty while it was off, so the first tick after
    // SwitchOn falls on frame 24.
    EXPECT_EQ(journal.at(2), "execute@24");
    Probe::journal = nullptr;
}

TEST(BehaviourTree, DeactivatedObjectDoesNotTickAndASwitchedOffRunnerWaitsForSwitchOn) {
    TestEngine t;
    auto* r = MakeRunner(Tree(ProbeNode(true)));
    r->GetObject().SetActive(false);
    t.Frames(5);
    EXPECT_EQ(r->TickCount(), 0);
    // Switched off while the object is inactive, so that reactivating it must not bring the runner
    // back by itself; only the later SwitchOn does.
    r->SwitchOff();
    r->GetObject().SetActive(true);
    t.Frames(5);
    EXPECT_EQ(r->TickCount(), 0);
    r->SwitchOn();
    t.Frames(1);
    EXPECT_EQ(r->TickCount(), 1);
}

TEST(BehaviourTree, CompositesAndDecoratorsDecideAsTheyShould) {
    TestEngine t;
    // `runs` tells which children were reached. For success, failure, success in a Sequence it is
    // 2: the failing probe counts, and the third child never starts.
    struct Case { const char* name; std::string root; NodeStatus expected; float runs; };
    const std::string S = ProbeNode(true), F = ProbeNode(false);
    const std::vector<Case> cases = {
        {"sequence stops at a failure", R"({"type": "Sequence", "children": [)" + S + "," + F + "," + S + "]}",
         NodeStatus::Failure, 2},
        {"sequence of successes", R"({"type": "Sequence", "children": [)" + S + "," + S + "]}", NodeStatus::Success, 2},
        {"selector stops at a success", R"({"type": "Selector", "children": [)" + F + "," + S + "," + S + "]}",
         NodeStatus::Success, 2},
        {"selector of failures", R"({"type": "Selector", "children": [)" + F + "," + F + "]}", NodeStatus::Failure, 2},
        {"inverter", R"({"type": "Inverter", "child": )" + S + "}", NodeStatus::Failure, 1},
        {"succeeder", R"({"type": "Succeeder", "child": )" + F + "}", NodeStatus::Success, 1},
        {"parallel fails at the first failure", R"({"type": "Parallel", "children": [)" + S + "," + F + "]}",
         NodeStatus::Failure, 2},
        {"parallel first success", R"({"type": "Parallel", "policy": "FirstSuccess", "children": [)" + F + "," + S + "]}",
         NodeStatus::Success, 2},
    };
    for (const Case& c : cases) {
        auto* r = MakeRunner(Tree(c.root), c.name);
        // Without restart a finished tree switches its runner off, which the IsOn check below
        // depends on.
        r->SetRestart(false);
        // Each probe here ends on its first update, so a single tick carries the whole tree to its
        // final result.
        EXPECT_EQ(r->Tick(0.02f), c.expected) << c.name;
        EXPECT_EQ(Runs(*r), c.runs) << c.name;
        EXPECT_FALSE(r->IsOn()) << c.name;
    }
}

TEST(BehaviourTree, RepeatCountsRunsOnePerTickAndParallelWaitsForAll) {
    TestEngine t;
    // The child fails every time, yet the Repeat ends with Success: with a count, the number of
    // runs decides and the child's result does not.
    auto* repeat = MakeRunner(Tree(R"({"type": "Repeat", "count": 3, "child": )" + ProbeNode(false) + "}"));
    repeat->SetRestart(false);
    EXPECT_EQ(repeat->Tick(0.02f), NodeStatus::Running);
    EXPECT_EQ(repeat->Tick(0.02f), NodeStatus::Running);
    EXPECT_EQ(repeat->Tick(0.02f), NodeStatus::Success);
    EXPECT_EQ(Runs(*repeat), 3.0f);

    // The children end after one and three ticks. The Parallel stays Running until the slower one
    // is done.
    auto* parallel = MakeRunner(Tree(R"({"type": "Parallel", "children": [)" + ProbeNode(true, 1) + "," +
                                     ProbeNode(true, 3) + "]}"));
    EXPECT_EQ(parallel->Tick(0.02f), NodeStatus::Running);
    EXPECT_EQ(parallel->Tick(0.02f), NodeStatus::Running);
    EXPECT_EQ(parallel->Tick(0.02f), NodeStatus::Success);
    EXPECT_EQ(Runs(*parallel), 2.0f);  // the quick child ran once, not once per tick
}

TEST(BehaviourTree, ParametersReadAndWriteBlackboardVariablesBoundFromSceneValues) {
    TestEngine t;
    auto tree = Tree(R"({"type": "Action", "task": "Remember", "params": {"Self": "Me", "Where": "Spot"}})",
                     R"(, "Me": "SceneObject", "Spot": "Transform")");
    auto* r = SceneObject::Create("Bot")->AddComponent<BehaviourTreeRunner>();
    BlackboardSettings::Entry speed;
    speed.name = "Speed";
    speed.number = 2.5;
    // Scene values are added before SetTree, which binds the tree's variables and reads these
    // entries.
    r->Settings().entries.push_back(speed);
    r->SetTree(tree);
    EXPECT_EQ(r->GetBlackboard().Find("Me")->object.Get(), nullptr);
    EXPECT_FLOAT_EQ(r->GetBlackboard().Find("Speed")->number, 2.5f);  // undeclared values are kept too
    t.Frames(1);
    // The task's writes reach the blackboard within the first frame: the object variable now holds
    // the runner's own object, and the component variable its transform.
    EXPECT_EQ(r->GetBlackboard().Find("Me")->object.Get(), &r->GetObject());
    EXPECT_EQ(r->GetBlackboard().GetComponent<Transform>("Spot"), &r->GetTransform());
}

TEST(BehaviourTree, SceneValueOfTheWrongTypeIsReportedAndTheRunnerStaysIdle) {
    TestEngine t;
    auto* r = SceneObject::Create("Bot")->AddComponent<BehaviourTreeRunner>();
    BlackboardSettings::Entry runs;
    runs.name = "Runs";
    // Tree declares Runs as Float, so a Bool entry of the same name conflicts with it when the
    // tree is bound.
    runs.kind = BlackboardSettings::Entry::Kind::Bool;
    r->Settings().entries.push_back(runs);
    r->SetTree(Tree(ProbeNode(true)));
    EXPECT_FALSE(r->IsBound());
    EXPECT_TRUE(t.Log().Contains("variable \"Runs\" is Float but the scene gives a boolean"));
    t.Frames(3);
    EXPECT_EQ(r->TickCount(), 0);
}

TEST(BehaviourTree, ThrowingTaskIsLoggedAndFails) {
    TestEngine t;
    // The exception counts as a failure of that node alone, so the Selector moves on to the probe
    // in the same tick and Runs reaches 1 after one frame.
    auto* r = MakeRunner(Tree(R"({"type": "Selector", "children": [{"type": "Action", "task": "Thrower"}, )" +
                              ProbeNode(true) + "]}"));
    t.Frames(1);
    EXPECT_TRUE(t.Log().Contains("task blew up"));
    EXPECT_EQ(Runs(*r), 1.0f);
}

// Repeats its child, one run per tick, until the child ends with the named result.
TEST(BehaviourTree, RepeatUntilEndsWithSuccessAtTheFirstRunWithTheWantedResult) {
    struct Case {
        const char* until;
        bool childSucceeds;
        NodeStatus status;  // after three ticks
        float runs;
    } cases[] = {
        {"Failure", false, NodeStatus::Success, 1.0f},
        {"Success", true, NodeStatus::Success, 1.0f},
        {"Success", false, NodeStatus::Running, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("until {}, child {}", c.until, c.childSucceeds));
        TestEngine t;
        auto* r = MakeRunner(
            Tree(fmt::format(R"({{"type": "Repeat", "until": "{}", "child": {}}})", c.until, ProbeNode(c.childSucceeds))));
        r->SetRestart(false);
        NodeStatus s = NodeStatus::Running;
        // Stops at the first final result, so Runs shows how many rounds were needed. In the third
        // case the child can never give the wanted result, and all three ticks are used.
        for (int i = 0; i < 3 && s == NodeStatus::Running; ++i) s = r->Tick(0.02f);
        EXPECT_EQ(s, c.status);
        EXPECT_EQ(Runs(*r), c.runs);
    }
}

// A starter that switches a runner before the runner's own creation (earlier in the scene file) wins
// over the runner's `_startOn`.
TEST(BehaviourTreeRunner, ASwitchBeforeCreationOutlastsTheStartSetting) {
    for (bool switchFirst : {false, true}) {
        SCOPED_TRACE(switchFirst);
        TestEngine t;
        SceneObject* o = SceneObject::Create("Bot");
        // Adding the runner to an inactive object puts off its creation until SetActive(true),
        // which leaves room to switch it beforehand.
        o->SetActive(false);
        auto* r = o->AddComponent<BehaviourTreeRunner>();
        if (switchFirst) r->SwitchOff();
        o->SetActive(true);
        EXPECT_EQ(r->IsOn(), !switchFirst);
    }
}

TEST(BehaviourTree, MoveAwayWalksToThePointThatFarFromTheTargetOnTheAgentsSide) {
    TestEngine t;
    RegisterTestTasks();
    SceneObject* floor = SceneObject::Create("Floor");
    // The box is 1 high and centred at -0.5, so its top lies at y = 0, the height at which the bot
    // stands.
    floor->GetTransform().SetPosition({0, -0.5f, 0});
    floor->AddComponent<BoxCollider>()->SetSize({30, 1, 30});
    floor->AddComponent<NavMeshWalkable>();
    SceneObject* bot = SceneObject::Create("Bot");
    bot->GetTransform().SetPosition({1, 0, 0});
    bot->AddComponent<NavMeshAgent>();
    auto* r = bot->AddComponent<BehaviourTreeRunner>();
    r->SetTree(Tree(R"({"type": "MoveAway", "target": "Goal", "distance": 3})", R"(, "Goal": "Vector3")"));
    r->SetRestart(false);
    // Set after SetTree, because Goal exists on the blackboard once the tree is bound. The bot at
    // x = 1 is on the +x side of the origin, so the point 3 away is x = 3 and it walks 2 units.
    r->GetBlackboard().Find("Goal")->vector = {0, 0, 0};
    t.Seconds(4);
    EXPECT_FALSE(r->IsOn());
    EXPECT_EQ(r->LastStatus(), NodeStatus::Success);
    const Vector3 p = bot->GetTransform().Position();
    // The looser tolerance is along the walk, where the agent may halt slightly short. Sideways
    // there should be almost no movement.
    EXPECT_NEAR(p.x, 3.0f, 0.06f);
    EXPECT_NEAR(p.z, 0.0f, 0.01f);
}

TEST(BehaviourTree, MoveToWithoutANavMeshAgentFails) {
    TestEngine t;
    auto* r = MakeRunner(Tree(R"({"type": "MoveTo", "target": "Goal"})", R"(, "Goal": "Vector3")"));
    EXPECT_EQ(r->Tick(0.02f), NodeStatus::Failure);
    EXPECT_TRUE(t.Log().Contains("has no NavMeshAgent"));
}

// Columns count from 1 and point at the offending value: "Dance" starts at column 19. A missing
// parameter points at the node's opening brace, column 10. Given parameters are checked before
// missing ones, so binding Ticks to a Bool is reported although Succeed is absent too. The last
// text lacks a closing brace, and just the position prefix of its error is compared.
TEST(TreeFile, ErrorsNameFileLineColumnAndWhatWasExpected) {
    RegisterTestTasks();
    struct Case { std::string text; std::string error; };
    const std::vector<Case> cases = {
        {R"({"root": {"type": "Dance"}})", R"(t.json:1:19: unknown node type "Dance")"},
        {"{\"root\":\n  {\"type\": \"Action\", \"task\": \"Fly\"}}", R"(t.json:2:30: unknown task "Fly")"},
        {R"({"root": {"type": "Action", "task": "Probe", "params": {"Succeed": {"value": true}}}})",
         "t.json:1:10: parameter Ticks of task Probe is not bound"},
        {R"({"blackboard": {"Runs": "Bool"}, "root": {"type": "Action", "task": "Probe",
           "params": {"Ticks": "Runs"}}})", R"(parameter Ticks of task Probe takes Int, but variable "Runs" is Bool)"},
        {R"({"root": {"type": "Action", "task": "Probe", "params": {"Ticks": "Nope"}}})",
         R"(t.json:1:66: parameter Ticks of task Probe: no blackboard variable "Nope")"},
        {R"({"root": {"type": "Action", "task": "Probe", "params": {"Speed": 1}}})",
         R"(task Probe has no parameter "Speed" (it has: Succeed, Ticks, Runs))"},
        {R"({"root": {"type": "Wait", "seconds": -1}})", "t.json:1:38: expected a number of seconds, 0 or more"},
        {R"({"root": {"type": "Repeat", "count": 0, "child": {"type": "Wait", "seconds": 1}}})",
         "expected a repeat count of at least 1, or -1 for forever"},
        {R"({"root": {"type": "Sequence", "children": []}})", "expected a non-empty array of nodes"},
        {R"({"root": {"type": "Repeat", "until": "Never", "child": {"type": "Wait", "seconds": 1}}})",
         R"(expected until "Success" or "Failure")"},
        {R"({"root": {"type": "Repeat", "count": 2, "until": "Success", "child": {"type": "Wait", "seconds": 1}}})",
         R"(a Repeat takes either "count" or "until", not both)"},
        {R"({"blackboard": {"G": "Vector3"}, "root": {"type": "MoveAway", "target": "G", "distance": 0}})",
         "expected a distance in metres, more than 0"},
        {R"({"blackboard": {"G": "Vector3"}, "root": {"type": "MoveAway", "target": "G"}})",
         R"(MoveAway node needs "distance")"},
        {R"({"blackboard": {"X": "Banana"}, "root": {"type": "Wait", "seconds": 1}})", R"(unknown type "Banana")"},
        {R"({"root": {"type": "Wait", "seconds": 1, "colour": 3}})", R"(unknown key "colour" in Wait node)"},
        {R"({"root": {"type": "Wait", "seconds": 1})", "t.json:1:"},
    };
    for (const Case& c : cases) {
        try {
            ParseTree(c.text, "t.json");
            // Reached when the text parsed without an error. It records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const TreeError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.error)) << c.text;
        }
    }
}

TEST(TreeFile, ExampleTreeValidatesAndBadFilesAndNamesAreRefused) {
    RegisterTestTasks();
    const std::string dir = SourceDir() + "/assets/trees";
    // An empty optional means the file is valid; otherwise it holds the error message.
    EXPECT_EQ(ValidateTreeFile(dir + "/Patrol.json"), std::nullopt);
    auto missing = ValidateTreeFile(dir + "/NoSuchTree.json");
    ASSERT_TRUE(missing.has_value());
    EXPECT_THAT(*missing, HasSubstr("NoSuchTree.json: cannot read the tree file"));
    TreeLibrary library;
    library.SetRoot(dir);
    EXPECT_EQ(library.Get("Patrol")->variables.size(), 3u);
    // Names are given without folder or extension, so separators, an empty name and a leading dot
    // are refused. Get must refuse them itself, not leave the check to its caller.
    for (const char* bad : {"../secret", "/etc/passwd", "a/b", "", ".hidden"}) {
        EXPECT_FALSE(TreeLibrary::IsValidName(bad)) << bad;
        EXPECT_THROW(library.Get(bad), TreeError) << bad;
    }
}

TEST(TreeFile, EachEngineHasItsOwnRootAndEveryEngineSharesTheParsedFiles) {
    RegisterTestTasks();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tf_tree_library_test";
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    // The root type, Succeeder or Inverter, tells the two versions apart later. The stream is a
    // temporary, so the file is flushed and closed when the statement ends, before any library
    // reads it.
    auto write = [](const std::filesystem::path& file, int succeed) {
        std::ofstream(file, std::ios::trunc) << R"({"blackboard": {}, "root": {"type": ")"
                                             << (succeed ? "Succeeder" : "Inverter")
                                             << R"(", "child": {"type": "Wait", "seconds": 1}}})";
    };
    // Both files are called t.json, so sharing parsed trees by name alone would give the second
    // engine the first one's tree.
    write(dir / "a" / "t.json", 1);
    write(dir / "b" / "t.json", 0);

    Engine first, second;
    first.Get<TreeLibrary>().SetRoot(dir / "a");
    second.Get<TreeLibrary>().SetRoot(dir / "b");
    {
        // Makes `first` the current engine for this block, which is what TreeLibrary::Current()
        // looks up.
        Engine::Scope scope(first);
        EXPECT_EQ(TreeLibrary::Current().Root(), dir / "a");  // setting the second's root left this one alone
    }
    // Compared by pointer below. Holding on to the trees keeps their addresses from being reused,
    // so unequal pointers really mean separate parses.
    const auto fromFirst = first.Get<TreeLibrary>().Get("t");
    const auto fromSecond = second.Get<TreeLibrary>().Get("t");
    EXPECT_NE(fromFirst, fromSecond);

    // Another engine reading the same unchanged file gets the very tree parsed before, not a new parse.
    Engine third;
    third.Get<TreeLibrary>().SetRoot(dir / "a");
    EXPECT_EQ(third.Get<TreeLibrary>().Get("t"), fromFirst);
    // An edited file is read anew; the tree handed out before stays as it was.
    write(dir / "a" / "t.json", 0);
    const auto edited = third.Get<TreeLibrary>().Get("t");
    EXPECT_NE(edited, fromFirst);
    EXPECT_EQ(edited->root.type, fromSecond->root.type);
    // The tree handed out earlier still has its Succeeder root, so a runner holding it is not
    // changed by an edit on disk.
    EXPECT_NE(fromFirst->root.type, edited->root.type);
    std::filesystem::remove_all(dir);
}

TEST(TreeFile, ATreeThatALinkLeadsOutOfTheAssetsFolderIsRefused) {
    RegisterTestTasks();
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's folders.
    const fs::path assets = fs::temp_directory_path() / ("tf_tree_links_" + std::to_string(::getpid()));
    // A sibling whose path begins with the full text of the assets path, so a check that compares
    // plain string prefixes would wrongly take it as inside.
    const fs::path outside = assets.string() + "_outside";
    fs::create_directories(assets / "trees");
    fs::create_directories(outside);
    fs::copy_file(SourceDir() + "/assets/trees/Patrol.json", outside / "Patrol.json");
    fs::copy_file(SourceDir() + "/assets/trees/Patrol.json", assets / "Kept.json");
    fs::create_symlink(outside / "Patrol.json", assets / "trees/Out.json");
    // A relative link resolves from its own folder, so this one leads to Kept.json directly under
    // assets. That is outside the library root `trees` but still within the assets folder, and it
    // must load.
    fs::create_symlink("../Kept.json", assets / "trees/In.json");
    TreeLibrary library;
    library.SetRoot(assets / "trees");
    try {
        library.Get("Out");
        ADD_FAILURE() << "read";
    } catch (const TreeError& e) {
        // The message names the link as it was asked for, not the file it leads to.
        EXPECT_THAT(e.what(), HasSubstr("trees/Out.json: leads outside"));
    }
    EXPECT_EQ(library.Get("In")->variables.size(), 3u);
    fs::remove_all(assets);
    fs::remove_all(outside);
}

}  // namespace
}  // namespace tf::test
