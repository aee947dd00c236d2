/*
 * Checks how JSON scenes, templates and build lists become live objects, and how bad input is
 * refused with a place and a reason. Two small component types supply fields of several kinds and
 * are registered before main runs, so scene text can name them. The fixture makes a scratch assets
 * folder, passes scene text to the loader and then inspects the active scene; template and scene
 * files must be written there before the load that reads them. A global list, filled as Building
 * components wake, shows the waking order and whether references were bound by then. Two
 * parameterised tables cover the error messages.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "platform/io/build_list.h"
#include "platform/io/loader.h"
#include "platform/io/registry.h"
#include "support/test_engine.h"

namespace tf::engine {

enum class Colour { Red, Green };
// Gives the loader the spelling of each Colour value. A full specialisation has to be declared
// before code that would instantiate the general template, so it stands ahead of Team and its
// Describe.
template <>
struct io::EnumInfo<Colour> {
    // Error messages list the names in this order, as in "expected one of Red, Green", so
    // reordering or adding values changes the text that the UnknownEnumName and
    // OverrideValueChecked cases look for.
    static constexpr std::array<std::pair<std::string_view, Colour>, 2> kValues{{{"Red", Colour::Red},
                                                                                 {"Green", Colour::Green}}};
};

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Filled by Building::Awake in waking order and cleared by the LoaderTest constructor, so entries
// don't leak from one test into the next. Team writes nothing here, so objects carrying just a
// Team are absent from the expected lists.
std::vector<std::string> gAwake;

// The target of the typed references below. It is small on purpose of the messages: with a single
// field, the UnknownField case can expect the full list "(fields: _colour)".
class Team final : public Component {
public:
    // The string is both the key in the JSON and the name printed in errors, so renaming it means
    // changing the scene texts and the expected messages together.
    static void Describe(io::TypeBuilder<Team>& t) { t.Field("_colour", &Team::_colour); }
    Colour _colour = Colour::Red;
};

// Holds one field for each form of value the tests feed in: a ranged integer, a positive float,
// references to a component and to an object, a list of references, a template and a vector. A
// file may leave any of them out, and the initialisers below then stay in force.
class Building final : public Component {
public:
    static void Describe(io::TypeBuilder<Building>& t) {
        // The upper bound is inclusive: 1001 is refused with "expected <= 1000".
        t.Field("_points", &Building::_points).Range(0, 1000);
        // Zero counts as out of range here, with the message "expected > 0".
        t.Field("_radius", &Building::_radius).Positive();
        t.Field("_initialTeam", &Building::_initialTeam);
        t.Field("_target", &Building::_target);
        t.Field("_teams", &Building::_teams);
        t.Field("_spawn", &Building::_spawn);
        t.Field("_offset", &Building::_offset);
    }
    int _points = 0;
    float _radius = 1.0f;
    Ref<Team> _initialTeam;
    Ref<SceneObject> _target;
    std::vector<Ref<Team>> _teams;
    // Names a template by the type its root must carry: "template:Plain" is refused when the root
    // of Plain has no Team, even though the file itself loads.
    Template<Team> _spawn;
    Vector3 _offset{0.0f};

protected:
    // References must already be bound when objects wake.
    void Awake() override {
        // The suffix records whether the reference was bound at the moment of waking, which a
        // check made after the load could not tell. Object "a" with a bound team adds "a+team";
        // "b" without one adds just "b".
        gAwake.push_back(GetObject().Name() + (_initialTeam ? "+team" : ""));
    }
};

// The initialiser of this constant runs during static initialisation, before main and so before
// any test body. The strings passed to Register are the names that "type", typed references such
// as "@blue/Team" and override keys use.
const bool kRegistered = [] {
    io::RegisterCoreTypes();
    io::Registry::Instance().Register<Team>("Team");
    io::Registry::Instance().Register<Building>("Building");
    return true;
}();

// A scratch assets folder per test.
class LoaderTest : public ::testing::Test {
protected:
    // The process id keeps test programs that run side by side apart, and the counter keeps
    // fixtures within one process apart: the first fixture gets a folder ending in _1, the next in
    // _2. Both subfolders are made here because writing a file does not create its folder.
    LoaderTest() {
        static int counter = 0;
        _dir = fs::temp_directory_path() / fmt::format("tf_io_{}_{}", ::getpid(), ++counter);
        fs::create_directories(_dir / "templates");
        fs::create_directories(_dir / "scenes");
        gAwake.clear();
    }
    // The body runs before the members are destroyed, so the folder goes first and the engine
    // after it. Folders that a test makes beside _dir are not covered and have to be removed by
    // that test.
    ~LoaderTest() override { fs::remove_all(_dir); }

    // The stream is a temporary, so the file is flushed and closed by the end of the statement and
    // can be read by the next call. The folder of `rel` must already exist. Existing files are
    // overwritten, which lets a test change a scene after the list was read.
    void Write(const std::string& rel, const std::string& text) {
        std::ofstream(_dir / rel, std::ios::binary) << text;
    }
    void WriteTemplate(const std::string& name, const std::string& text) { Write("templates/" + name + ".json", text); }
    // "scene.json" is just the label that error messages start with; no file of that name is
    // needed, since the text is passed in directly. _dir is where templates named by the text are
    // looked up.
    void Load(const std::string& text) { io::LoadSceneText(text, "scene.json", _dir); }

    // Looks at root objects alone and by name, not by id, and returns the first match. The pointer
    // is borrowed from the scene, so it must not be used after another scene has replaced this
    // one.
    static SceneObject* Root(std::string_view name) {
        for (const auto& r : SceneManager::ActiveScene().Roots())
            if (r->Name() == name) return r.get();
        return nullptr;
    }
    // Accepts null so that a lookup which failed earlier gives null again, and the test stops at
    // its ASSERT instead of crashing here.
    static SceneObject* Child(SceneObject* o, std::string_view name) {
        Transform* t = o ? o->GetTransform().Find(name) : nullptr;
        return t ? &t->GetObject() : nullptr;
    }

    fs::path _dir;
    test::TestEngine _engine;
};

// Covers one valid scene from end to end, with references that point forwards in the file: "base"
// names "blue" and "red" before either has been defined.
TEST_F(LoaderTest, BuildsObjectsComponentsPosesAndReferences) {
    Load(R"({"objects": [
        // a child may come before its parent
        {"id": "flag", "name": "Flag", "parent": "base", "position": [0, 2, 0], "active": false},
        {"id": "base", "name": "Base", "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2],
         "components": [{"type": "Building", "_points": 7, "_radius": 2.5, "_initialTeam": "@blue",
                         "_target": "@flag", "_teams": ["@blue/Team", "@red", null], "_offset": [1, 0, -1]}]},
        {"id": "blue", "name": "Blue", "components": [{"type": "Team", "_colour": "Green"}]},
        {"id": "red", "components": [{"type": "Team"}]}
    ]})");
    SceneObject* base = Root("Base");
    ASSERT_NE(base, nullptr);
    // Base, Blue and red are roots. Flag is the fourth object but hangs under Base, although it is
    // listed before its parent.
    EXPECT_EQ(SceneManager::ActiveScene().Roots().size(), 3u);
    EXPECT_NE(Root("red"), nullptr);  // the name defaults to the id
    const Transform& t = base->GetTransform();
    EXPECT_EQ(t.LocalPosition(), Vector3(1, 2, 3));
    EXPECT_NEAR(t.LocalEulerAngles().y, 90.0f, 1e-3f);
    EXPECT_EQ(t.LocalScale(), Vector3(2, 2, 2));
    SceneObject* flag = Child(base, "Flag");
    ASSERT_NE(flag, nullptr);
    EXPECT_FALSE(flag->ActiveSelf());
    EXPECT_EQ(flag->GetTransform().LocalPosition(), Vector3(0, 2, 0));

    auto* b = base->GetComponent<Building>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->_points, 7);
    EXPECT_FLOAT_EQ(b->_radius, 2.5f);
    EXPECT_EQ(b->_offset, Vector3(1, 0, -1));
    Team* blue = Root("Blue")->GetComponent<Team>();
    EXPECT_EQ(blue->_colour, Colour::Green);
    // "@blue" names an object, while the field wants a Team, so the component is picked by the
    // type of the field. For _target, a Ref<SceneObject>, the same form gives the object itself.
    EXPECT_TRUE(b->_initialTeam == blue);
    EXPECT_TRUE(b->_target == flag);
    ASSERT_EQ(b->_teams.size(), 3u);
    EXPECT_TRUE(b->_teams[0] == blue);
    EXPECT_TRUE(b->_teams[1] == Root("red")->GetComponent<Team>());
    // The null entry keeps its place as an unbound reference, so the list has three elements and
    // the indexes still match the file.
    EXPECT_FALSE(b->_teams[2]);
    // Called outside an engine load batch, Load has already woken the objects by the time it
    // returns. Base is the one object with a Building, hence the single entry.
    EXPECT_THAT(gAwake, ::testing::ElementsAre("Base+team"));
}

// The object "t" comes last in the file, yet "a" and "a1" already see its Team when they wake.
// That holds only if binding is finished for the whole file before the first Awake.
TEST_F(LoaderTest, WakesInFileOrderDepthFirstAfterEveryReferenceIsBound) {
    _engine.LoadScene([&] {
        Load(R"({"objects": [
            {"id": "a", "components": [{"type": "Building", "_initialTeam": "@t"}]},
            {"id": "a1", "parent": "a", "components": [{"type": "Building", "_initialTeam": "@t"}]},
            {"id": "b", "components": [{"type": "Building"}]},
            {"id": "t", "components": [{"type": "Team"}]}
        ]})");
        EXPECT_TRUE(gAwake.empty());  // nothing wakes inside the load batch
    });
    // "a1" comes before "b" both as the child of "a" and by its place in the file. The batch has
    // closed by now, so the list is complete.
    EXPECT_THAT(gAwake, ::testing::ElementsAre("a+team", "a1+team", "b"));
}

// The ids "root" and "end" serve for references inside the template. From outside, the path uses
// object names, so the child is reached as "End", not "end".
constexpr const char* kPair = R"({"objects": [
    {"id": "root", "name": "Pair", "components": [{"type": "Building", "_points": 1, "_initialTeam": "@end/Team",
                                                   "_target": "@end"}]},
    {"id": "end", "name": "End", "parent": "root", "position": [0, 0, 2], "components": [{"type": "Team"}]}
]})";

// Makes two instances of one template and changes just the second, so that any state shared
// between the copies would show up in the first. An override key is a path from the instance root:
// "Building" is a component of the root, "End" a child, and "End/Team" a component of that child.
TEST_F(LoaderTest, TemplateInstancesReferenceInsideTheirOwnCopyAndTakeOverrides) {
    WriteTemplate("Pair", kPair);
    Load(R"({"objects": [
        {"id": "a", "template": "Pair", "position": [5, 0, 0]},
        {"id": "b", "template": "Pair", "name": "Second",
         "overrides": {"Building": {"_points": 9}, "End/Team": {"_colour": "Green"},
                       "End": {"active": false, "position": [0, 1, 0]}}},
        {"id": "w", "name": "Watcher", "components": [{"type": "Building", "_initialTeam": "@b/End/Team",
                                                       "_target": "@a/End"}]}
    ]})");
    // Instance "a" gives no name, so it takes "Pair" from the root of the template and not its own
    // id. Instance "b" sets one and is found as "Second".
    SceneObject* a = Root("Pair");
    SceneObject* b = Root("Second");
    ASSERT_TRUE(a && b);
    SceneObject* aEnd = Child(a, "End");
    SceneObject* bEnd = Child(b, "End");
    ASSERT_TRUE(aEnd && bEnd);
    // The position written on the instance replaces the one of the template root.
    EXPECT_EQ(a->GetTransform().LocalPosition(), Vector3(5, 0, 0));
    auto* ab = a->GetComponent<Building>();
    auto* bb = b->GetComponent<Building>();
    EXPECT_TRUE(ab->_initialTeam == aEnd->GetComponent<Team>());
    EXPECT_TRUE(ab->_target == aEnd);
    EXPECT_TRUE(bb->_initialTeam == bEnd->GetComponent<Team>());
    EXPECT_TRUE(bb->_target == bEnd);
    EXPECT_EQ(ab->_points, 1);
    EXPECT_EQ(bb->_points, 9);
    EXPECT_EQ(aEnd->GetComponent<Team>()->_colour, Colour::Red);
    EXPECT_EQ(bEnd->GetComponent<Team>()->_colour, Colour::Green);
    EXPECT_TRUE(aEnd->ActiveSelf());
    EXPECT_FALSE(bEnd->ActiveSelf());
    EXPECT_EQ(aEnd->GetTransform().LocalPosition(), Vector3(0, 0, 2));
    // An override replaces the whole vector and adds nothing to it: the template has (0, 0, 2),
    // the override (0, 1, 0), and the result is (0, 1, 0), not (0, 1, 2).
    EXPECT_EQ(bEnd->GetTransform().LocalPosition(), Vector3(0, 1, 0));
    auto* w = Root("Watcher")->GetComponent<Building>();
    // References from outside reach into each instance separately: the path through "b" finds the
    // End of the second copy, the path through "a" that of the first.
    EXPECT_TRUE(w->_initialTeam == bEnd->GetComponent<Team>());
    EXPECT_TRUE(w->_target == aEnd);
}

// The references inside Unit are written against the template's own ids, so after copying they
// have to be redirected to the matching objects of each copy. Two copies are made to tell this
// apart from references that all lead to one shared object.
TEST_F(LoaderTest, InstantiatedCopiesPointInsideThemselvesAndKeepTheLocalPose) {
    WriteTemplate("Unit", R"({"objects": [
        {"id": "u", "name": "Unit", "position": [0, 1, 0],
         "components": [{"type": "Team"}, {"type": "Building", "_initialTeam": "@u", "_target": "@arm"}]},
        {"id": "arm", "name": "Arm", "parent": "u"}
    ]})");
    Load(R"({"objects": [{"id": "s", "name": "Spawner", "position": [10, 0, 0],
                          "components": [{"type": "Building", "_spawn": "template:Unit"}]}]})");
    SceneObject* spawner = Root("Spawner");
    const Template<Team>& t = spawner->GetComponent<Building>()->_spawn;
    ASSERT_TRUE(t);
    EXPECT_EQ(t.Asset()->Name(), "Unit");
    // The result is the Team on the root of the copy, because the field is a Template<Team>; the
    // same object also carries the Building examined below.
    Team* one = Instantiate(t, &spawner->GetTransform());
    Team* two = Instantiate(t, &spawner->GetTransform());
    ASSERT_TRUE(one && two);
    EXPECT_NE(one, two);
    for (Team* copy : {one, two}) {
        auto* b = copy->GetComponent<Building>();
        EXPECT_TRUE(b->_initialTeam == copy);
        EXPECT_TRUE(b->_target == Child(&copy->GetObject(), "Arm"));
        EXPECT_EQ(copy->GetTransform().LocalPosition(), Vector3(0, 1, 0));
        // The spawner stands at (10, 0, 0) without rotation or scale, and the copy keeps its local
        // (0, 1, 0), which gives (10, 1, 0) in the world.
        EXPECT_EQ(copy->GetTransform().Position(), Vector3(10, 1, 0));
    }
    // Instantiate wakes each copy inside the call, references already bound.
    EXPECT_THAT(gAwake, ::testing::ElementsAre("Spawner", "Unit+team", "Unit+team"));
}

// A field that names a template is a link to the asset, while "template" on an object places a
// copy inside. The first may form a loop; the second may not, as the TemplateContainsItself case
// shows.
TEST_F(LoaderTest, ATemplateMayNameItselfInAFieldWithoutContainingItself) {
    WriteTemplate("Seed", R"({"objects": [{"id": "s", "components": [{"type": "Team"},
                                                                 {"type": "Building", "_spawn": "template:Seed"}]}]})");
    auto asset = io::LoadTemplate("Seed", _dir);
    SceneObject* copy = Instantiate(*asset);
    ASSERT_NE(copy, nullptr);
    // The field of the copy leads back to the very asset that was loaded, so the self-reference
    // neither starts another load nor is redirected to the copy, as a reference to an object would
    // be.
    EXPECT_EQ(copy->GetComponent<Building>()->_spawn.Asset(), asset.get());
}

// The first object is valid and the second is not, so a loader that created objects as it read
// would leave "ok" behind. The scene "Before" belongs to has been given up as well, which is why
// no roots remain at all.
TEST_F(LoaderTest, AFileWithAnErrorLoadsNothing) {
    _engine.LoadScene([] { SceneObject::Create("Before"); }, "Old");
    _engine->SetBuildList({SceneEntry{"Broken", [&] {
                               Load(R"({"objects": [
                                   {"id": "ok", "components": [{"type": "Building"}]},
                                   {"id": "bad", "components": [{"type": "Building", "_initialTeam": "@ok"}]}]})");
                           }}});
    // The LoadError thrown inside the scene's function does not reach the caller here: the engine
    // reports failure by returning false, and the text goes to the log.
    EXPECT_FALSE(_engine->LoadSceneNow(0));
    EXPECT_TRUE(SceneManager::ActiveScene().Roots().empty());
    EXPECT_TRUE(gAwake.empty());
    EXPECT_TRUE(_engine.Log().Contains(
        "scene.json:3:102: object \"bad\", Building._initialTeam: \"@ok\" has no component Team"));
}

// One row of the table. Because the last two members have default initialisers, rows can end after
// `expected`, but a row that sets limits without templates must write {} in between.
struct ErrorCase {
    // Becomes part of the test name, so it has to be unique within the table and made of letters,
    // digits or underscores.
    const char* name;
    std::string scene;
    std::string expected;  // a fragment of the message
    // Maps a template name, without ".json", to the text of its file. The test writes these before
    // loading.
    std::map<std::string, std::string> templates{};
    io::LoadLimits limits{};
};
// Names the case in test names (not the bytes of the struct).
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class LoaderErrors : public LoaderTest, public ::testing::WithParamInterface<ErrorCase> {};

// A case passes when a LoadError is thrown whose message contains the expected fragment. An
// exception of another type is not caught here and fails the test.
TEST_P(LoaderErrors, NameFileLineObjectFieldAndWhatWasExpected) {
    const ErrorCase& c = GetParam();
    for (const auto& [name, text] : c.templates) WriteTemplate(name, text);
    try {
        io::LoadSceneText(c.scene, "scene.json", _dir, c.limits);
        // FAIL records the failure and returns from the test, so the check for an empty scene
        // below is reached just when the load was refused.
        FAIL() << "loaded " << c.scene;
    } catch (const io::LoadError& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.expected));
    }
    // Being refused is not enough: nothing read before the error may remain in the scene.
    EXPECT_TRUE(SceneManager::ActiveScene().Roots().empty());
}

// Replaces the three limits the table exercises and leaves other settings at their defaults. A row
// should keep the limits it doesn't test roomy, so that the intended one is hit first.
io::LoadLimits Limits(std::size_t bytes, int depth, std::size_t objects) {
    io::LoadLimits l;
    l.parse.maxBytes = bytes;
    l.parse.maxDepth = depth;
    l.maxObjects = objects;
    return l;
}

// The root has no name, so it is called "t" after its id, and that is the name the override
// messages quote.
const std::string kTeamT = R"({"objects": [{"id": "t", "components": [{"type": "Team"}]}]})";

// Positions are line:column counted from 1 and point at the offending value. In UnknownType, 49
// characters precede "Nope", hence 1:50; in DuplicateId the second id starts at 2:9 and the
// message also gives the first, 1:21. TooLarge passes 15 bytes against a limit of 10. TooDeep has
// nine nested brackets against 6, and the seventh is the first one inside the _teams list.
// TooManyObjectsThroughTemplates writes two instances of a one-object template against a limit of
// 1, so objects that come from templates are counted.
INSTANTIATE_TEST_SUITE_P(
    Table, LoaderErrors,
    ::testing::Values(
        ErrorCase{"MalformedJson", "{\"objects\": [}", "scene.json:1:14: expected a value"},
        ErrorCase{"NotAFile", "[]", "scene.json:1:1: expected an object {\"objects\": [...]}"},
        ErrorCase{"UnknownTopMember", R"({"objects": [], "things": 1})", "unknown member \"things\""},
        ErrorCase{"UnknownType", R"({"objects": [{"id": "a", "components": [{"type": "Nope"}]}]})",
                  "scene.json:1:50: object \"a\": unknown component type \"Nope\""},
        ErrorCase{"TransformAsComponent", R"({"objects": [{"id": "a", "components": [{"type": "Transform"}]}]})",
                  "Transform is the object's own"},
        ErrorCase{"UnknownField", R"({"objects": [{"id": "a", "components": [{"type": "Team", "_bogus": 1}]}]})",
                  "object \"a\", Team: unknown field \"_bogus\" (fields: _colour)"},
        ErrorCase{"UnknownObjectMember", R"({"objects": [{"id": "a", "colour": 1}]})", "unknown member \"colour\""},
        ErrorCase{"WrongType", R"({"objects": [{"id": "a", "components": [{"type": "Building", "_points": "x"}]}]})",
                  "scene.json:1:73: object \"a\", Building._points: expected an integer, found a string"},
        ErrorCase{"FractionForInteger", R"({"objects": [{"id": "a", "components": [{"type": "Building", "_points": 1.5}]}]})",
                  "Building._points: expected an integer"},
        ErrorCase{"UnknownEnumName", R"({"objects": [{"id": "a", "components": [{"type": "Team", "_colour": "Blue"}]}]})",
                  "Team._colour: unknown name \"Blue\", expected one of Red, Green"},
        ErrorCase{"AboveRange", R"({"objects": [{"id": "a", "components": [{"type": "Building", "_points": 1001}]}]})",
                  "Building._points: 1001 is out of range: expected <= 1000"},
        ErrorCase{"NotPositive", R"({"objects": [{"id": "a", "components": [{"type": "Building", "_radius": 0}]}]})",
                  "Building._radius: 0 is out of range: expected > 0"},
        ErrorCase{"NotFinite", R"({"objects": [{"id": "a", "components": [{"type": "Building", "_radius": -1e400}]}]})",
                  "too large (not finite"},
        ErrorCase{"BeyondFloat", R"({"objects": [{"id": "a", "components": [{"type": "Building", "_radius": 1e300}]}]})",
                  "out of the range of a float"},
        ErrorCase{"VectorTooShort", R"({"objects": [{"id": "a", "position": [1, 2]}]})",
                  "object \"a\", position: expected a 3-vector (3 numbers), found 2 numbers"},
        ErrorCase{"FieldVectorTooLong", R"({"objects": [{"id": "a", "components": [{"type": "Building", "_offset": [1, 2, 3, 4]}]}]})",
                  "Building._offset: expected a 3-vector"},
        ErrorCase{"MissingId", R"({"objects": [{"name": "x"}]})", "object without \"id\""},
        ErrorCase{"DuplicateId", "{\"objects\": [{\"id\": \"a\"},\n {\"id\": \"a\"}]}",
                  "scene.json:2:9: duplicate id \"a\" (first at 1:21)"},
        ErrorCase{"UnknownParent", R"({"objects": [{"id": "a", "parent": "zz"}]})",
                  "object \"a\", parent: unknown parent \"zz\""},
        ErrorCase{"SelfParent", R"({"objects": [{"id": "a", "parent": "a"}]})", "an object cannot be its own parent"},
        ErrorCase{"ParentCycle", R"({"objects": [{"id": "a", "parent": "c"}, {"id": "b", "parent": "a"}, {"id": "c", "parent": "b"}]})",
                  "object \"a\", parent: parent cycle: a -> c -> b -> a"},
        ErrorCase{"DanglingReference", R"({"objects": [{"id": "a", "components": [{"type": "Building", "_target": "@nobody"}]}]})",
                  "object \"a\", Building._target: \"@nobody\" refers to no object"},
        ErrorCase{"ReferenceWithoutComponent",
                  R"({"objects": [{"id": "b2", "components": [{"type": "Building", "_initialTeam": "@blue"}]}, {"id": "blue"}]})",
                  "object \"b2\", Building._initialTeam: \"@blue\" has no component Team"},
        ErrorCase{"ReferenceToMissingTypedComponent",
                  R"({"objects": [{"id": "b", "components": [{"type": "Building", "_teams": ["@b/Team"]}]}]})",
                  "\"@b/Team\" has no component Team"},
        ErrorCase{"ReferenceToWrongType",
                  R"({"objects": [{"id": "b", "components": [{"type": "Building", "_initialTeam": "@b/Building"}]}]})",
                  "\"@b/Building\" Building is not a Team"},
        ErrorCase{"ReferenceWithoutAt", R"({"objects": [{"id": "b", "components": [{"type": "Building", "_target": "b"}]}]})",
                  "Building._target: expected a reference"},
        ErrorCase{"ReferenceToUnknownChild",
                  R"({"objects": [{"id": "b", "components": [{"type": "Building", "_target": "@b/Arm"}]}]})",
                  "\"@b/Arm\" has no child or component type \"Arm\""},
        ErrorCase{"UnknownTemplateInstance", R"({"objects": [{"id": "g", "template": "Ghost"}]})",
                  "object \"g\", template: unknown template \"Ghost\" (no file"},
        ErrorCase{"UnknownTemplateField", R"({"objects": [{"id": "a", "components": [{"type": "Building", "_spawn": "template:Ghost"}]}]})",
                  "object \"a\", Building._spawn: unknown template \"Ghost\""},
        ErrorCase{"TemplateNameIsNotAPath", R"({"objects": [{"id": "g", "template": "../scenes/x"}]})",
                  "\"../scenes/x\" is not a template name"},
        ErrorCase{"TemplateRootWithoutType",
                  R"({"objects": [{"id": "a", "components": [{"type": "Building", "_spawn": "template:Plain"}]}]})",
                  "template \"Plain\" has no component Team on its root",
                  {{"Plain", R"({"objects": [{"id": "p"}]})"}}},
        ErrorCase{"TemplateContainsItself", R"({"objects": [{"id": "x", "template": "Loop"}]})",
                  "Loop.json:1:38: object \"l\", template: template \"Loop\" contains itself (Loop -> Loop)",
                  {{"Loop", R"({"objects": [{"id": "l", "template": "Loop"}]})"}}},
        ErrorCase{"TemplateContainsItselfThroughAnother", R"({"objects": [{"id": "x", "template": "A"}]})",
                  "template \"A\" contains itself (A -> B -> A)",
                  {{"A", R"({"objects": [{"id": "a"}, {"id": "b", "parent": "a", "template": "B"}]})"},
                   {"B", R"({"objects": [{"id": "b", "template": "A"}]})"}}},
        ErrorCase{"TemplateWithTwoRoots", R"({"objects": [{"id": "x", "template": "Two"}]})",
                  "a template has exactly one root object (one without a parent), found 2",
                  {{"Two", R"({"objects": [{"id": "a"}, {"id": "b"}]})"}}},
        ErrorCase{"ErrorInsideTemplateNamesTheTemplateFile", R"({"objects": [{"id": "x", "template": "T"}]})",
                  "T.json:1:69: object \"t\", Team._colour: unknown name \"Pink\"",
                  {{"T", R"({"objects": [{"id": "t", "components": [{"type": "Team", "_colour": "Pink"}]}]})"}}},
        ErrorCase{"OverrideOfUnknownChild", R"({"objects": [{"id": "x", "template": "T", "overrides": {"Arm/Team": {}}}]})",
                  "object \"x\", overrides: \"Arm/Team\": \"t\" has no child \"Arm\"", {{"T", kTeamT}}},
        ErrorCase{"OverrideOfMissingComponent", R"({"objects": [{"id": "x", "template": "T", "overrides": {"Building": {}}}]})",
                  "\"Building\": \"t\" has no component Building", {{"T", kTeamT}}},
        ErrorCase{"OverrideOfUnknownField", R"({"objects": [{"id": "x", "template": "T", "overrides": {"Team": {"_size": 1}}}]})",
                  "object \"x\", Team: unknown field \"_size\"", {{"T", kTeamT}}},
        ErrorCase{"OverrideValueChecked", R"({"objects": [{"id": "x", "template": "T", "overrides": {"Team": {"_colour": 3}}}]})",
                  "scene.json:1:77: object \"x\", Team._colour: expected one of Red, Green as a string", {{"T", kTeamT}}},
        ErrorCase{"OverridesOnAPlainObject", R"({"objects": [{"id": "x", "overrides": {}}]})", "unknown member \"overrides\""},
        ErrorCase{"TooManyObjects", R"({"objects": [{"id": "a"}, {"id": "b"}, {"id": "c"}]})",
                  "more than the limit of 2 objects", {}, Limits(1000, 64, 2)},
        ErrorCase{"TooManyObjectsThroughTemplates", R"({"objects": [{"id": "a", "template": "T"}, {"id": "b", "template": "T"}]})",
                  "more than the limit of 1 objects", {{"T", kTeamT}}, Limits(1000, 64, 1)},
        ErrorCase{"TooDeep", R"({"objects": [{"id": "a", "components": [{"type": "Building", "_teams": [[[[]]]]}]}]})",
                  "nesting deeper than the limit of 6", {}, Limits(1000, 6, 100)},
        ErrorCase{"TooLarge", R"({"objects": []})", "scene.json:1:1: file is 15 bytes, more than the limit of 10", {},
                  Limits(10, 64, 100)}),
    [](const auto& info) { return std::string(info.param.name); });

// The template has 41 children, of which two share the name "C38", and one is renamed by the
// instance. Lookup must find the renamed child under its new name, no longer under the old one,
// and refuse to choose between the two equal names.
TEST_F(LoaderTest, ChildrenOfAWideObjectAreFoundByNameAndRenamesAreSeen) {
    // Past a handful of children a node's children are found through an index: the same answers.
    WriteTemplate("Wide", R"({"objects": [{"id": "w", "name": "Wide"}, )" +
                              [&] {
                                  std::string out;
                                  // Each piece ends with a comma, so the object "end" that follows
                                  // the loop is needed to keep the JSON valid. Index 39 is given
                                  // the name "C38" again, while its id stays unique.
                                  for (int i = 0; i < 40; ++i)
                                      out += fmt::format(R"({{"id": "c{}", "name": "{}", "parent": "w",
                                          "components": [{{"type": "Team"}}]}}, )",
                                                         i, i == 39 ? "C38" : fmt::format("C{}", i));
                                  return out;
                              }() +
                              R"({"id": "end", "parent": "w"}]})");
    // Overrides take effect in the order written: "C5" is renamed first, and the next key already
    // addresses it as "Renamed". Swapping the two keys would make the second path lead to no
    // child.
    Load(R"({"objects": [
        {"id": "p", "name": "P"},
        )" + [&] {
        std::string out;
        for (int i = 0; i < 40; ++i) out += fmt::format(R"({{"id": "k{}", "name": "K{}", "parent": "p"}}, )", i, i);
        return out;
    }() + R"(
        {"id": "w", "template": "Wide", "overrides": {"C5": {"name": "Renamed"}, "Renamed/Team": {"_colour": "Green"}}},
        {"id": "b", "components": [{"type": "Building", "_target": "@p/K17", "_initialTeam": "@w/Renamed/Team",
                                    "_teams": ["@w/C0/Team", "@w/C37/Team"]}]}]})");
    auto* b = Root("b")->GetComponent<Building>();
    ASSERT_TRUE(b->_target);
    EXPECT_EQ(b->_target->Name(), "K17");
    ASSERT_TRUE(b->_initialTeam);
    EXPECT_EQ(b->_initialTeam->GetObject().Name(), "Renamed");
    EXPECT_EQ(b->_initialTeam->_colour, Colour::Green);
    ASSERT_EQ(b->_teams.size(), 2u);
    EXPECT_EQ(b->_teams[1]->GetObject().Name(), "C37");

    // A reference and the fragment of the message that it must produce.
    struct Case {
        const char* reference;
        const char* expected;
    };
    const Case cases[] = {
        {"@w/C38/Team", "is ambiguous: \"Wide\" has more than one child \"C38\""},
        {"@w/C5/Team", "has no child or component type \"C5\""},  // renamed away
        {"@p/K40", "has no child or component type \"K40\""},
    };
    for (const Case& c : cases) {
        try {
            // Doubled braces stand for single ones in fmt, so the sole placeholder is the
            // reference. The object "w" has no name of its own and takes "Wide" from the template,
            // which is the name quoted in the ambiguity message.
            Load(fmt::format(R"({{"objects": [{{"id": "p", "name": "P"}}, {{"id": "w", "template": "Wide",
                "overrides": {{"C5": {{"name": "Renamed"}}}}}}, {{"id": "b", "components": [{{"type": "Building",
                "_initialTeam": "{}"}}]}}]}})",
                             c.reference));
            // ADD_FAILURE does not return, so the remaining references are still tried and the
            // output shows which of them loaded.
            ADD_FAILURE() << c.reference;
        } catch (const io::LoadError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.expected)) << c.reference;
        }
    }
}

TEST_F(LoaderTest, ReferencesIntoAnObjectOfFiftyThousandChildrenLoad) {
    // Each reference used to compare its name with every child: tens of seconds for this file.
    constexpr int kChildren = 50000;
    std::string text = R"({"objects": [{"id": "p", "name": "P"})";
    for (int i = 0; i < kChildren; ++i) text += fmt::format(R"(, {{"id": "c{}", "name": "C{}", "parent": "p"}})", i, i);
    // The step of 2 makes 25000 references, and they run through the children from the back: r0
    // points to C49999, r2 to C49997. A search from the front would have the longest way to go at
    // the start.
    for (int i = 0; i < kChildren; i += 2)
        text += fmt::format(R"(, {{"id": "r{}", "components": [{{"type": "Building", "_target": "@p/C{}"}}]}})", i,
                            kChildren - 1 - i);
    text += "]}";
    Load(text);
    auto buildings = FindObjectsOfType<Building>();
    ASSERT_EQ(buildings.size(), static_cast<std::size_t>(kChildren / 2));
    // The first Building found is the one on r0, the first in the file, so its target is the last
    // child, C49999.
    EXPECT_EQ(buildings.front()->_target->Name(), fmt::format("C{}", kChildren - 1));
}

// At this depth, one nested call per object would be likely to exhaust the stack, so this test
// guards every walk over the hierarchy. The engine tears the chain down when the fixture is
// destroyed, so a crash after the last check also belongs to this test.
TEST_F(LoaderTest, AChainOfAHundredThousandObjectsLoadsWithoutRunningOutOfStack) {
    // Each object the child of the one before: creation, waking and tear-down walk it without recursion.
    constexpr int kDepth = 100000;
    std::string text = R"({"objects": [{"id": "o0", "name": "O0"})";
    for (int i = 1; i < kDepth; ++i) text += fmt::format(R"(, {{"id": "o{}", "name": "O{}", "parent": "o{}"}})", i, i, i - 1);
    text += "]}";
    Load(text);
    const Transform* t = &Root("O0")->GetTransform();
    int depth = 1;
    // Goes down by a loop for the same reason. The count starts at 1 for O0 and ends at the object
    // without children, so it equals the number of objects: 100000.
    while (t->ChildCount() == 1) {
        t = t->GetChild(0);
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(t->GetObject().Name(), fmt::format("O{}", kDepth - 1));
    EXPECT_TRUE(t->GetObject().ActiveInHierarchy());
}

// ---- The build list ----

class BuildListTest : public LoaderTest {};

// The scene files are written before the list is read, because a list that names a missing file is
// refused, as the FileMissing case shows.
TEST_F(BuildListTest, LoadsScenesByNameInListOrder) {
    Write("scenes/build.json", R"({"scenes": [{"name": "Menu", "file": "menu.json"},
                                             {"name": "Level 1", "file": "levels/one.json"}]})");
    fs::create_directories(_dir / "scenes/levels");
    Write("scenes/menu.json", R"({"objects": [{"id": "m", "name": "MenuRoot"}]})");
    Write("scenes/levels/one.json", R"({"objects": [{"id": "l", "name": "LevelRoot"}]})");
    _engine->SetBuildList(io::LoadBuildList(_dir));
    ASSERT_EQ(_engine->BuildList().size(), 2u);
    EXPECT_EQ(_engine->BuildIndexOf("Level 1"), 1);
    ASSERT_TRUE(_engine->LoadSceneNow(0));
    EXPECT_NE(Root("MenuRoot"), nullptr);
    // Unlike LoadSceneNow, this only asks for the scene: the change takes place during the frame
    // run on the next line.
    SceneManager::LoadScene("Level 1");
    _engine.Frames(1);
    EXPECT_EQ(SceneManager::ActiveScene().Name(), "Level 1");
    EXPECT_NE(Root("LevelRoot"), nullptr);
    EXPECT_EQ(Root("MenuRoot"), nullptr);
    // A name is never a path.
    SceneManager::LoadScene("menu.json");
    _engine.Frames(1);
    // The unknown name leaves the current scene in place, so the request has no effect beyond the
    // frame that handled it.
    EXPECT_EQ(SceneManager::ActiveScene().Name(), "Level 1");
}

// The list holds where a scene is, not what was in it: the file is read again at load time, so the
// second text is the one that counts.
TEST_F(BuildListTest, ASceneFileBrokenAfterTheListWasReadIsRefusedWhenItLoads) {
    Write("scenes/build.json", R"({"scenes": [{"name": "A", "file": "a.json"}]})");
    Write("scenes/a.json", R"({"objects": [{"id": "a"}]})");
    _engine->SetBuildList(io::LoadBuildList(_dir));
    Write("scenes/a.json", R"({"objects": [{"id": "a", "components": [{"type": "Nope"}]}]})");
    EXPECT_FALSE(_engine->LoadSceneNow(0));
    EXPECT_TRUE(_engine.Log().Contains("unknown component type \"Nope\""));
    EXPECT_TRUE(SceneManager::ActiveScene().Roots().empty());
}

// One row of the build list table: the text of build.json and a fragment of the message it must
// cause.
struct ListCase {
    const char* name;
    std::string list;
    std::string expected;
};
// Names the case in test names (not the bytes of the struct).
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }
class BuildListErrors : public LoaderTest, public ::testing::WithParamInterface<ListCase> {};

// a.json exists in every case, so rows that name it get past the check for the file and fail on
// the rule they are about, such as a duplicate name.
TEST_P(BuildListErrors, AreReportedWithPlace) {
    Write("scenes/a.json", R"({"objects": []})");
    Write("scenes/build.json", GetParam().list);
    try {
        io::LoadBuildList(_dir);
        FAIL();
    } catch (const io::LoadError& e) {
        EXPECT_THAT(e.what(), HasSubstr("build.json"));
        EXPECT_THAT(e.what(), HasSubstr(GetParam().expected));
    }
}

// Position 1:13 in Malformed is just past the 12 characters of the text, where the input ends. In
// FileMissing, 34 characters precede the file value, hence 1:35. The two rows with a path outside
// the scenes folder are refused for the place they name, before the question of whether a file
// exists there.
INSTANTIATE_TEST_SUITE_P(
    Table, BuildListErrors,
    ::testing::Values(
        ListCase{"Malformed", R"({"scenes": [)", "1:13: expected a value"},
        ListCase{"NoScenes", R"({"scenes": []})", "the build list has no scenes"},
        ListCase{"WithoutFileMember", R"({"scenes": [{"name": "A"}]})", "scene \"A\" has no \"file\""},
        ListCase{"FileMissing", R"({"scenes": [{"name": "A", "file": "gone.json"}]})", "1:35: scene \"A\": no such file"},
        ListCase{"FileOutsideScenes", R"({"scenes": [{"name": "A", "file": "../templates/x.json"}]})",
                 "is not a .json file inside"},
        ListCase{"AbsoluteFile", R"({"scenes": [{"name": "A", "file": "/etc/passwd"}]})", "is not a .json file inside"},
        ListCase{"DuplicateName", R"({"scenes": [{"name": "A", "file": "a.json"}, {"name": "A", "file": "a.json"}]})",
                 "duplicate scene name \"A\""},
        ListCase{"UnknownMember", R"({"scenes": [{"name": "A", "file": "a.json", "index": 3}]})",
                 "unknown member \"index\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BuildListTest, LinksAreFollowedAndMustStayInsideTheAssetsFolder) {
    // This folder lies beside _dir and its name begins with the full name of _dir, so a check that
    // merely compared the leading characters of two paths would take it for the inside.
    const fs::path outside = _dir.string() + "_outside";
    fs::create_directories(outside);
    std::ofstream(outside / "secret.json") << R"({"objects": [{"id": "s", "name": "Outside"}]})";
    Write("scenes/real.json", R"({"objects": [{"id": "r", "name": "Inside"}]})");
    Write("shared.json", R"({"objects": [{"id": "h", "name": "Shared"}]})");
    // A relative link target is resolved from the folder that holds the link, so "real.json" means
    // scenes/real.json and "../shared.json" means the file directly under _dir.
    fs::create_symlink("real.json", _dir / "scenes/alias.json");
    fs::create_symlink("../shared.json", _dir / "scenes/shared.json");  // elsewhere in the assets: fine
    fs::create_symlink(outside / "secret.json", _dir / "scenes/escape.json");
    fs::create_symlink(outside, _dir / "scenes/up");  // a folder link: up/secret.json is the outside file
    const char* refused[] = {"escape.json", "up/secret.json"};
    for (const char* file : refused) {
        Write("scenes/build.json", fmt::format(R"({{"scenes": [{{"name": "A", "file": "{}"}}]}})", file));
        try {
            io::LoadBuildList(_dir);
            FAIL() << file;
        } catch (const io::LoadError& e) {
            EXPECT_THAT(e.what(), HasSubstr(fmt::format("build.json:1:35: scene \"A\": \"{}\" leads outside", file)));
        }
    }
    Write("scenes/build.json",
          R"({"scenes": [{"name": "A", "file": "alias.json"}, {"name": "B", "file": "shared.json"}]})");
    _engine->SetBuildList(io::LoadBuildList(_dir));
    // Repointed after the list was read: refused when it loads, nothing created.
    fs::remove(_dir / "scenes/alias.json");
    // The old link has to be removed first, since creating a link fails when the name is already
    // taken. The list is not read again, so the refusal must come from a check made at load time.
    fs::create_symlink(outside / "secret.json", _dir / "scenes/alias.json");
    EXPECT_FALSE(_engine->LoadSceneNow(0));
    EXPECT_TRUE(_engine.Log().Contains("leads outside"));
    EXPECT_EQ(Root("Outside"), nullptr);
    fs::remove(_dir / "scenes/alias.json");
    fs::create_symlink("real.json", _dir / "scenes/alias.json");
    // The same list entry works again once the link leads inside, so the earlier refusal was not
    // remembered.
    ASSERT_TRUE(_engine->LoadSceneNow(0));
    EXPECT_NE(Root("Inside"), nullptr);  // a link inside the folder is fine
    ASSERT_TRUE(_engine->LoadSceneNow(1));
    EXPECT_NE(Root("Shared"), nullptr);
    // The fixture removes just _dir, so this folder has to be deleted here.
    fs::remove_all(outside);
}

// The name "Secret" is a valid template name, so it passes the rule that refuses paths; what
// matters is where the link leads.
TEST_F(LoaderTest, ATemplateThatALinkLeadsOutOfTheAssetsFolderIsRefused) {
    const fs::path outside = _dir.string() + "_outside";
    fs::create_directories(outside);
    std::ofstream(outside / "Secret.json") << R"({"objects": [{"id": "s", "name": "Outside"}]})";
    fs::create_symlink(outside / "Secret.json", _dir / "templates/Secret.json");
    try {
        Load(R"({"objects": [{"id": "a", "template": "Secret"}]})");
        ADD_FAILURE() << "loaded";
    } catch (const io::LoadError& e) {
        // The message carries two places: first the spot in the scene that asked for the template,
        // then the template file that was refused.
        EXPECT_THAT(e.what(), HasSubstr("scene.json:1:38: object \"a\", template: template \"Secret\": "));
        EXPECT_THAT(e.what(), HasSubstr("templates/Secret.json: leads outside"));
    }
    EXPECT_EQ(Root("Outside"), nullptr);
    // Loading the template directly, without a scene around it, goes through the same check.
    EXPECT_THROW(io::LoadTemplate("Secret", _dir), io::LoadError);
    fs::remove_all(outside);
}

// A folder that doesn't exist is reported as a LoadError too, so callers need to handle one type
// of exception.
TEST_F(BuildListTest, MissingListIsAnError) {
    EXPECT_THROW(io::LoadBuildList(_dir / "nowhere"), io::LoadError);
}

}  // namespace
}  // namespace tf::engine
