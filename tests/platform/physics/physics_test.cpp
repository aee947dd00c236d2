#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/io/registry.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/types.h"
#include "platform/physics/world.h"
#include "support/test_engine.h"

namespace tf::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using test::TestEngine;

// Writes "<object>:enter:<other object>" lines into a shared journal.
class Recorder final : public Component {
public:
    std::vector<std::string>* journal = nullptr;

protected:
    void OnTriggerEnter(Collider& other) override { Note("enter", other); }
    void OnTriggerExit(Collider& other) override { Note("exit", other); }

private:
    void Note(const char* what, Collider& other) {
        journal->push_back(GetObject().Name() + ":" + what + ":" + other.GetObject().Name());
    }
};

enum class Drive { MoveKinematic, SetTransform, VelocityDynamic };

// Carries its object along +x at `speed`, one physics step at a time, the way game code does.
class Mover final : public Component {
public:
    Drive drive = Drive::MoveKinematic;
    float speed = 3.0f;

protected:
    void FixedUpdate() override {
        auto* rb = GetComponent<Rigidbody>();
        const Vector3 step{speed * Time::FixedDeltaTime(), 0.0f, 0.0f};
        switch (drive) {
            case Drive::MoveKinematic: rb->MovePosition(rb->Position() + step); break;
            case Drive::SetTransform: GetTransform().Translate(step); break;
            case Drive::VelocityDynamic: {
                Vector3 v = rb->Velocity();
                v.x = speed;
                rb->SetVelocity(v);
                break;
            }
        }
    }
};

SceneObject* Make(const std::string& name, const Vector3& position, Transform* parent = nullptr) {
    SceneObject* o = SceneObject::Create(name, parent);
    o->GetTransform().SetPosition(position);
    return o;
}

SphereCollider* AddSphere(SceneObject* o, float radius, bool trigger = false) {
    auto* s = o->AddComponent<SphereCollider>();
    s->SetRadius(radius);
    s->SetTrigger(trigger);
    return s;
}

Rigidbody* AddBody(SceneObject* o, bool kinematic, bool gravity) {
    auto* rb = o->AddComponent<Rigidbody>();
    rb->SetKinematic(kinematic);
    rb->SetUseGravity(gravity);
    return rb;
}

Recorder* AddRecorder(SceneObject* o, std::vector<std::string>& journal) {
    auto* r = o->AddComponent<Recorder>();
    r->journal = &journal;
    return r;
}

// ---------------------------------------------------------------- Triggers

TEST(Triggers, OneEnterAndOneExitPerCrossing) {
    struct Case {
        const char* name;
        Drive drive;
        bool kinematic;
    };
    for (const Case& c : {Case{"kinematic MovePosition", Drive::MoveKinematic, true},
                          Case{"transform set", Drive::SetTransform, true},
                          Case{"dynamic velocity", Drive::VelocityDynamic, false}}) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        std::vector<std::string> journal;
        e.LoadScene([&] {
            SceneObject* socket = Make("socket", Vec3::Zero);
            AddSphere(socket, 1.0f, true);
            AddRecorder(socket, journal);
            SceneObject* figure = Make("figure", {-3.0f, 0.0f, 0.0f});
            figure->AddComponent<CapsuleCollider>()->SetRadius(0.25f);
            AddBody(figure, c.kinematic, false);
            figure->AddComponent<Mover>()->drive = c.drive;
            AddRecorder(figure, journal);
        });
        e.Seconds(1.0);  // reaches x = 0: inside
        EXPECT_THAT(journal, ElementsAre("socket:enter:figure", "figure:enter:socket"));
        e.Seconds(1.5);  // x = 4.5: well past
        EXPECT_THAT(journal, ElementsAre("socket:enter:figure", "figure:enter:socket", "socket:exit:figure",
                                         "figure:exit:socket"));
        EXPECT_EQ(PhysicsWorld::Current().OverlapPairCount(), 0u);
    }
}

// A static trigger's tests of one body are carried from pass to pass: each part of a body that crosses it
// is told apart as it comes and goes, both ways, and a part that changes its kind between crossings meets
// the trigger as what it is now.
TEST(Triggers, EachPartOfACrossingBodyEntersAndLeavesInTurn) {
    TestEngine e;
    std::vector<std::string> journal;
    SceneObject* back = nullptr;
    Mover* mover = nullptr;
    e.LoadScene([&] {
        SceneObject* socket = Make("socket", Vec3::Zero);
        AddSphere(socket, 0.5f, true);
        AddRecorder(socket, journal);
        SceneObject* body = Make("body", {-3.0f, 0.0f, 0.0f});
        AddBody(body, true, false);
        mover = body->AddComponent<Mover>();
        AddSphere(Make("front", {-2.5f, 0.0f, 0.0f}, &body->GetTransform()), 0.25f);
        back = Make("back", {-3.5f, 0.0f, 0.0f}, &body->GetTransform());
        back->AddComponent<BoxCollider>()->SetSize(Vector3{0.5f});
    });
    e.Seconds(2.5);  // x = 4.5
    EXPECT_THAT(journal, ElementsAre("socket:enter:front", "socket:enter:back", "socket:exit:front", "socket:exit:back"));
    journal.clear();
    Destroy(back->GetComponent<BoxCollider>());
    back->AddComponent<CapsuleCollider>()->SetRadius(0.25f);
    mover->speed = -3.0f;
    e.Seconds(1.5);  // x = 0: both parts inside
    EXPECT_THAT(journal, ElementsAre("socket:enter:back", "socket:enter:front"));
    e.Seconds(1.5);
    EXPECT_THAT(journal, ElementsAre("socket:enter:back", "socket:enter:front", "socket:exit:back", "socket:exit:front"));
}

// A part that changes its kind while its body stands beside a static trigger is met as what it is now.
TEST(Triggers, APartThatChangesItsKindBesideATriggerMeetsItAsItIsNow) {
    TestEngine e;
    std::vector<std::string> journal;
    SceneObject* part = nullptr;
    e.LoadScene([&] {
        SceneObject* socket = Make("socket", Vec3::Zero);
        AddSphere(socket, 0.5f, true);
        AddRecorder(socket, journal);
        SceneObject* body = Make("body", Vec3::Zero);
        AddBody(body, true, false);
        // Diagonally beside the socket: their bounds overlap, the shapes do not touch.
        part = Make("part", {0.55f, 0.55f, 0.0f}, &body->GetTransform());
        AddSphere(part, 0.25f);
    });
    e.Frames(3);
    ASSERT_TRUE(journal.empty());
    // A box of the same size reaches into the socket with its corner.
    Destroy(part->GetComponent<SphereCollider>());
    part->AddComponent<BoxCollider>()->SetSize(Vector3{0.5f});
    e.Frames(2);
    EXPECT_THAT(journal, ElementsAre("socket:enter:part"));
}

// Runs an action once from its Update: objects destroyed there are reclaimed before the next step.
class UpdateAction final : public Component {
public:
    std::function<void()> action;

protected:
    void Update() override {
        if (auto a = std::exchange(action, nullptr)) a();
    }
};

TEST(Triggers, LeavingBySwitchOffReportsOneExit) {
    struct Case {
        const char* name;
        void (*act)(SceneObject* figure);
        bool figureHearsExit;
        bool fromUpdate;
    };
    const Case cases[] = {
        {"object deactivated", [](SceneObject* f) { f->SetActive(false); }, false, false},
        {"object destroyed", [](SceneObject* f) { Destroy(f); }, false, false},
        {"object destroyed in Update", [](SceneObject* f) { Destroy(f); }, false, true},
        {"collider disabled", [](SceneObject* f) { f->GetComponent<Collider>()->SetEnabled(false); }, true, false},
        {"collider destroyed", [](SceneObject* f) { Destroy(f->GetComponent<Collider>()); }, true, false},
        {"collider destroyed in Update", [](SceneObject* f) { Destroy(f->GetComponent<Collider>()); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        std::vector<std::string> journal;
        SceneObject* figure = nullptr;
        e.LoadScene([&] {
            SceneObject* socket = Make("socket", Vec3::Zero);
            AddSphere(socket, 1.0f, true);
            AddRecorder(socket, journal);
            figure = Make("figure", {0.5f, 0.0f, 0.0f});
            AddSphere(figure, 0.25f);
            AddBody(figure, true, false);
            AddRecorder(figure, journal);
        });
        e.Frames(3);
        ASSERT_THAT(journal, ElementsAre("socket:enter:figure", "figure:enter:socket"));
        journal.clear();
        if (c.fromUpdate)
            figure->AddComponent<UpdateAction>()->action = [&] { c.act(figure); };
        else
            c.act(figure);
        e.Frames(1);
        if (c.figureHearsExit)
            EXPECT_THAT(journal, ElementsAre("socket:exit:figure", "figure:exit:socket"));
        else
            EXPECT_THAT(journal, ElementsAre("socket:exit:figure"));
        e.Frames(5);
        EXPECT_EQ(journal.size(), c.figureHearsExit ? 2u : 1u);
        EXPECT_EQ(PhysicsWorld::Current().OverlapPairCount(), 0u);
    }
}

TEST(Triggers, ReenablingInsideEntersAgain) {
    TestEngine e;
    std::vector<std::string> journal;
    SceneObject* figure = nullptr;
    e.LoadScene([&] {
        SceneObject* socket = Make("socket", Vec3::Zero);
        AddSphere(socket, 1.0f, true);
        AddRecorder(socket, journal);
        figure = Make("figure", Vec3::Zero);
        AddSphere(figure, 0.25f);
        AddBody(figure, false, false);
    });
    e.Frames(2);
    figure->SetActive(false);
    e.Frames(2);
    figure->SetActive(true);
    e.Frames(2);
    EXPECT_THAT(journal, ElementsAre("socket:enter:figure", "socket:exit:figure", "socket:enter:figure"));
}

TEST(Triggers, NeedABodyOnOneSideAndComeInIndexOrder) {
    TestEngine e;
    std::vector<std::string> journal;
    e.LoadScene([&] {
        SceneObject* a = Make("a", Vec3::Zero);
        AddSphere(a, 1.0f, true);
        AddRecorder(a, journal);
        SceneObject* b = Make("b", {0.2f, 0.0f, 0.0f});
        AddSphere(b, 1.0f, true);
        AddRecorder(b, journal);
        SceneObject* wall = Make("wall", {0.5f, 0.0f, 0.0f});  // static solid: static pairs are silent
        wall->AddComponent<BoxCollider>();
        AddRecorder(wall, journal);
        SceneObject* figure = Make("figure", {0.1f, 0.0f, 0.0f});
        AddSphere(figure, 0.25f);
        AddBody(figure, false, false);
    });
    e.Frames(2);
    EXPECT_THAT(journal, ElementsAre("a:enter:figure", "b:enter:figure"));
}

TEST(Triggers, OnlyPairsThatCanGiveAnEventReachTheNarrowPhase) {
    struct Case {
        const char* name;
        bool figure;         // a body in the socket
        bool socketOnBody;   // the socket itself rides a dynamic body with a solid collider of its own
        std::size_t tested;  // per pass
        std::vector<std::string> journal;
    };
    const Case cases[] = {
        {"static triggers and a wall", false, false, 0, {}},
        {"a figure among them", true, false, 1, {"socket:enter:figure"}},
        // Its own body never pairs with it; the wall and the other trigger do, the socket being on a
        // body, and the other trigger asks about the socket for the same reason.
        {"the socket on a body", false, true, 3, {"socket:enter:other", "socket:enter:wall"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        std::vector<std::string> journal;
        e.LoadScene([&] {
            SceneObject* socket = Make("socket", Vec3::Zero);
            AddSphere(socket, 1.0f, true);
            AddRecorder(socket, journal);
            if (c.socketOnBody) {
                AddSphere(socket, 0.2f);
                AddBody(socket, false, false);
            }
            SceneObject* other = Make("other", {1.5f, 0.0f, 0.0f});
            AddSphere(other, 1.0f, true);
            Make("wall", {-0.5f, 0.0f, 0.0f})->AddComponent<BoxCollider>();
            if (c.figure) {
                SceneObject* figure = Make("figure", {0.0f, 0.0f, -0.9f});  // in the socket only
                AddSphere(figure, 0.25f);
                AddBody(figure, false, false);
            }
        });
        e.Frames(2);
        EXPECT_EQ(PhysicsWorld::Current().TriggerPairsTested(), c.tested);
        EXPECT_EQ(journal, c.journal);
    }
}

// A static trigger meets bodies by their bounds before the narrow phase: the bounds must be the body's
// whole shape as it is after the step, and touching, not nearness, decides.
TEST(Triggers, StaticTriggersMeetBodiesByTheirWholeShape) {
    struct Case {
        const char* name;
        Vector3 at;        // of the visitor, the trigger being a unit sphere at the origin
        Vector3 child;     // the visitor's solid collider, relative to it
        bool riding;       // the visitor is itself a trigger on a body
        bool enters;
    };
    const Case cases[] = {
        {"a body in it", {0.5f, 0.0f, 0.0f}, Vec3::Zero, false, true},
        {"only a child collider far from the body in it", {4.0f, 0.0f, 0.0f}, {-3.5f, 0.0f, 0.0f}, false, true},
        {"a trigger riding a body", {1.1f, 0.0f, 0.0f}, Vec3::Zero, true, true},
        // Bounds overlap at the corner, the spheres do not touch.
        {"beside it diagonally", {0.95f, 0.95f, 0.0f}, Vec3::Zero, false, false},
        {"just clear of it", {1.26f, 0.0f, 0.0f}, Vec3::Zero, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        std::vector<std::string> journal;
        e.LoadScene([&] {
            SceneObject* socket = Make("socket", Vec3::Zero);
            AddSphere(socket, 1.0f, true);
            AddRecorder(socket, journal);
            SceneObject* visitor = Make("visitor", c.at);
            AddBody(visitor, true, false);
            if (c.riding) {
                AddSphere(Make("rider", Vec3::Zero, &visitor->GetTransform()), 0.25f, true);
            } else {
                AddSphere(Make("part", c.at + c.child, &visitor->GetTransform()), 0.25f);
            }
        });
        e.Frames(2);
        const std::vector<std::string> expected =
            c.enters ? std::vector<std::string>{c.riding ? "socket:enter:rider" : "socket:enter:part"}
                     : std::vector<std::string>{};
        EXPECT_EQ(journal, expected);
    }
}

std::string Numbered(const char* prefix, int i) {
    std::string name = prefix;
    name += std::to_string(i);
    return name;
}

// Keeps the set of (trigger, collider) pairs inside each other, from the trigger's enters and exits.
class PairSet final : public Component {
public:
    std::set<std::pair<std::string, std::string>>* inside = nullptr;

protected:
    void OnTriggerEnter(Collider& other) override { inside->insert({GetObject().Name(), other.GetObject().Name()}); }
    void OnTriggerExit(Collider& other) override { inside->erase({GetObject().Name(), other.GetObject().Name()}); }
};

// A row of static triggers and a crowd of bodies passing along it at different speeds (a level's
// sockets and figures): at every frame the triggers hold exactly the parts that touch them, however the
// bodies are spread along the row, including a body whose part reaches far ahead of it.
TEST(Triggers, ARowOfTriggersHoldsExactlyThePartsThatTouchThem) {
    TestEngine e;
    std::set<std::pair<std::string, std::string>> inside;
    struct Part {
        SceneObject* object;
        float radius;
    };
    std::vector<Part> parts;
    std::vector<SceneObject*> triggers;
    e.LoadScene([&] {
        for (int i = 0; i < 30; ++i) {
            SceneObject* t = Make(Numbered("t", i), {2.0f * i, 0.0f, (i % 3) * 0.3f});
            AddSphere(t, 0.5f, true);
            t->AddComponent<PairSet>()->inside = &inside;
            triggers.push_back(t);
        }
        for (int i = 0; i < 24; ++i) {
            SceneObject* body = Make(Numbered("b", i), {-6.0f + 2.7f * i, 0.0f, (i % 4) * 0.25f});
            AddBody(body, true, false);
            body->AddComponent<Mover>()->speed = 1.0f + 0.37f * (i % 7);
            // Every fifth body's only part rides 9 m ahead of it.
            const Vector3 at = body->GetTransform().Position() + Vector3(i % 5 == 0 ? 9.0f : 0.0f, 0.0f, 0.0f);
            SceneObject* part = Make(Numbered("p", i), at, &body->GetTransform());
            AddSphere(part, 0.25f);
            parts.push_back({part, 0.25f});
        }
    });
    int checked = 0, touching = 0;
    for (int frame = 0; frame < 60 * 8; ++frame) {
        e.Frames(1);
        std::set<std::pair<std::string, std::string>> expected;
        bool nearEdge = false;
        for (SceneObject* t : triggers)
            for (const Part& p : parts) {
                const float d = glm::distance(t->GetTransform().Position(), p.object->GetTransform().Position());
                nearEdge |= std::abs(d - (0.5f + p.radius)) < 0.01f;
                if (d < 0.5f + p.radius) expected.insert({t->Name(), p.object->Name()});
            }
        // A graze is the narrow phase's to call; the first frame comes before the first step.
        if (nearEdge || frame == 0) continue;
        ++checked;
        touching += static_cast<int>(expected.size());
        ASSERT_EQ(inside, expected) << "frame " << frame;
    }
    EXPECT_GT(checked, 100);
    EXPECT_GT(touching, 100);
}

// Colliders without a body that have stood still for a long time are looked at again only when something
// changes them: every kind of change must still reach the physics world.
TEST(Triggers, CollidersThatStoodStillFollowEveryChange) {
    struct Case {
        const char* name;
        Vector3 figureAt;  // the socket, a trigger of radius 0.5, stands at the origin under "holder"
        std::function<void(SceneObject& holder, SceneObject& socket)> change;
        std::vector<std::string> journal;  // after the change
    };
    const Case cases[] = {
        {"moved onto a figure", {3.0f, 0.0f, 0.0f},
         [](SceneObject&, SceneObject& socket) { socket.GetTransform().SetPosition({3.0f, 0.0f, 0.0f}); },
         {"socket:enter:figure", "figure:enter:socket"}},
        {"its holder moved onto a figure", {3.0f, 0.0f, 0.0f},
         [](SceneObject& holder, SceneObject&) { holder.GetTransform().SetPosition({3.0f, 0.0f, 0.0f}); },
         {"socket:enter:figure", "figure:enter:socket"}},
        {"grown to reach a figure", {1.2f, 0.0f, 0.0f},
         [](SceneObject&, SceneObject& socket) { socket.GetComponent<SphereCollider>()->SetRadius(1.5f); },
         {"socket:enter:figure", "figure:enter:socket"}},
        // Switched off with it, the socket's own components hear nothing.
        {"its holder deactivated with a figure inside", {0.3f, 0.0f, 0.0f},
         [](SceneObject& holder, SceneObject&) { holder.SetActive(false); }, {"figure:exit:socket"}},
        {"made solid with a figure inside", {0.3f, 0.0f, 0.0f},
         [](SceneObject&, SceneObject& socket) { socket.GetComponent<SphereCollider>()->SetTrigger(false); },
         {"socket:exit:figure", "figure:exit:socket"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        std::vector<std::string> journal;
        SceneObject* holder = nullptr;
        SceneObject* socket = nullptr;
        e.LoadScene([&] {
            holder = Make("holder", Vec3::Zero);
            socket = Make("socket", Vec3::Zero, &holder->GetTransform());
            AddSphere(socket, 0.5f, true);
            AddRecorder(socket, journal);
            SceneObject* figure = Make("figure", c.figureAt);
            AddSphere(figure, 0.25f);
            AddBody(figure, true, false);
            AddRecorder(figure, journal);
        });
        e.Frames(60);
        journal.clear();
        c.change(*holder, *socket);
        e.Frames(2);
        EXPECT_EQ(journal, c.journal);
    }
    // A wall that stood still and then moved is hit where it is now.
    TestEngine e;
    SceneObject* wall = nullptr;
    e.LoadScene([&] { wall = Make("wall", {0.0f, 0.0f, 0.0f}); wall->AddComponent<BoxCollider>(); });
    e.Frames(60);
    wall->GetTransform().SetPosition({0.0f, 0.0f, 5.0f});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -1.0f}, 20.0f, hit));
    EXPECT_NEAR(hit.point.z, 5.5f, 1e-3f);
    EXPECT_FALSE(Physics::Raycast({0.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 10.0f, hit));
}

// A body standing still keeps where its colliders sit on it; each change to one of them, or to the body,
// must still reshape it.
TEST(Triggers, StandingBodiesFollowEveryChangeOfTheirColliders) {
    using Change = std::function<void(SceneObject& body, SceneObject& part)>;
    struct Case {
        const char* name;
        Vector3 partAt;  // on the body at the origin; the socket, a trigger of radius 0.5, stands at (3, 0, 0)
        Change change;
        std::vector<std::string> journal;  // after the change
    };
    const std::vector<std::string> enters{"socket:enter:part"}, exits{"socket:exit:part"};
    // Away from the socket, and then into it; or standing half in it, their bounds overlapping, and then
    // just out of it.
    const Vector3 away{0, 0, 0}, halfIn{3.5f, 0.5f, 0};
    const Case cases[] = {
        {"a part moved on it", away, [](SceneObject&, SceneObject& p) { p.GetTransform().SetLocalPosition({3, 0, 0}); }, enters},
        {"a part grown", away, [](SceneObject&, SceneObject& p) { p.GetComponent<SphereCollider>()->SetRadius(2.9f); }, enters},
        {"a part's centre moved", away,
         [](SceneObject&, SceneObject& p) { p.GetComponent<SphereCollider>()->SetCenter({3, 0, 0}); }, enters},
        {"the body moved", away, [](SceneObject& b, SceneObject&) { b.GetTransform().SetPosition({3, 0, 0}); }, enters},
        {"a part stepped out", halfIn,
         [](SceneObject&, SceneObject& p) { p.GetTransform().SetLocalPosition({3.55f, 0.55f, 0}); }, exits},
        {"a part shrunk", halfIn, [](SceneObject&, SceneObject& p) { p.GetComponent<SphereCollider>()->SetRadius(0.2f); }, exits},
        {"the body stepped out", halfIn,
         [](SceneObject& b, SceneObject&) { b.GetTransform().SetPosition({0.05f, 0.05f, 0}); }, exits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        std::vector<std::string> journal;
        SceneObject* body = nullptr;
        SceneObject* part = nullptr;
        e.LoadScene([&] {
            SceneObject* socket = Make("socket", {3, 0, 0});
            AddSphere(socket, 0.5f, true);
            AddRecorder(socket, journal);
            body = Make("body", Vec3::Zero);
            AddBody(body, true, false);
            part = Make("part", c.partAt, &body->GetTransform());
            AddSphere(part, 0.25f);
        });
        e.Frames(60);
        ASSERT_EQ(journal, c.journal == exits ? enters : std::vector<std::string>{});
        journal.clear();
        c.change(*body, *part);
        e.Frames(2);
        EXPECT_EQ(journal, c.journal);
    }
}

// A collider keeps the body it found on its own object while it only moves; a body that comes or goes, on
// it or above it, must still change what it belongs to, moving or not.
TEST(Triggers, AMovingColliderFollowsTheBodiesThatComeAndGo) {
    struct Case {
        const char* name;
        bool ownBody;    // the figure starts with a kinematic body of its own
        bool holderBody;  // its holder has one
        std::function<void(SceneObject& holder, SceneObject& figure)> change;
        std::vector<std::string> journal;  // after the change
    };
    const Case cases[] = {
        {"its own body destroyed", true, false,
         [](SceneObject&, SceneObject& f) { Destroy(f.GetComponent<Rigidbody>()); }, {"socket:exit:figure"}},
        {"its own body disabled", true, false,
         [](SceneObject&, SceneObject& f) { f.GetComponent<Rigidbody>()->SetEnabled(false); }, {"socket:exit:figure"}},
        {"a body added to it", false, false, [](SceneObject&, SceneObject& f) { AddBody(&f, true, false); },
         {"socket:enter:figure"}},
        {"a body added to it under its holder's", false, true, [](SceneObject&, SceneObject& f) { AddBody(&f, true, false); },
         {}},
        {"its holder's body destroyed", false, true,
         [](SceneObject& h, SceneObject&) { Destroy(h.GetComponent<Rigidbody>()); }, {"socket:exit:figure"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        std::vector<std::string> journal;
        SceneObject* holder = nullptr;
        SceneObject* figure = nullptr;
        e.LoadScene([&] {
            SceneObject* socket = Make("socket", Vec3::Zero);
            AddSphere(socket, 1.0f, true);
            AddRecorder(socket, journal);
            holder = Make("holder", {0.1f, 0.0f, 0.0f});
            if (c.holderBody) AddBody(holder, true, false);
            figure = Make("figure", {0.2f, 0.0f, 0.0f}, &holder->GetTransform());
            AddSphere(figure, 0.25f);
            if (c.ownBody) AddBody(figure, true, false);
        });
        e.Frames(2);
        ASSERT_EQ(journal, (c.ownBody || c.holderBody) ? std::vector<std::string>{"socket:enter:figure"}
                                                        : std::vector<std::string>{});
        journal.clear();
        // Moved every frame, before and after the change.
        for (int frame = 0; frame < 4; ++frame) {
            figure->GetTransform().Translate({0.01f, 0.0f, 0.0f});
            if (frame == 1) c.change(*holder, *figure);
            e.Frames(1);
        }
        EXPECT_EQ(journal, c.journal);
    }
}

// A handler that switches off the next collider of the same pass must not see it enter or leave.
class Disabler final : public Component {
public:
    SceneObject* victim = nullptr;

protected:
    void OnTriggerEnter(Collider&) override {
        if (victim) victim->SetActive(false);
    }
};

TEST(Triggers, ColliderSwitchedOffDuringThePassNeverEntersNorLeaves) {
    TestEngine e;
    std::vector<std::string> journal;
    e.LoadScene([&] {
        SceneObject* first = Make("first", Vec3::Zero);
        AddSphere(first, 1.0f, true);
        SceneObject* socket = Make("socket", Vec3::Zero);
        AddSphere(socket, 1.0f, true);
        AddRecorder(socket, journal);
        SceneObject* figure = Make("figure", Vec3::Zero);
        AddSphere(figure, 0.25f);
        AddBody(figure, false, false);
        first->AddComponent<Disabler>()->victim = socket;
    });
    e.Frames(3);
    EXPECT_TRUE(journal.empty()) << journal.front();
}

// ---------------------------------------------------------------- Queries

std::vector<std::string> Names(const std::vector<Collider*>& cs) {
    std::vector<std::string> out;
    for (Collider* c : cs) out.push_back(c->GetObject().Name());
    return out;
}

TEST(OverlapSphere, FindsTheCollidersWithinTheRadiusAndNoOthers) {
    TestEngine e;
    e.LoadScene([] {
        AddSphere(Make("ball", Vec3::Zero), 0.5f);  // surface at 0.5 from the origin
        Make("box", {3.0f, 0.0f, 0.0f})->AddComponent<BoxCollider>();  // faces at x 2.5 .. 3.5
        SceneObject* big = Make("big", {0.0f, 0.0f, 10.0f});
        big->GetTransform().SetLocalScale({2.0f, 2.0f, 2.0f});
        // Child at local x 1 of a parent scaled 2: world centre (2, 0, 10), radius 1.
        AddSphere(Make("scaled", {2.0f, 0.0f, 10.0f}, &big->GetTransform()), 0.5f);
        SceneObject* figure = Make("figure", {0.0f, 0.0f, -5.0f});
        figure->AddComponent<CapsuleCollider>();  // radius 0.5, y from -6 .. -4
        AddBody(figure, false, false);
        // A second collider of the same body, on a child: sphere at (0, 0, -7).
        AddSphere(Make("figureHead", {0.0f, 0.0f, -7.0f}, &figure->GetTransform()), 0.5f);
        AddSphere(Make("zone", {-3.0f, 0.0f, 0.0f}), 1.0f, true);
    });
    e.Frames(1);
    struct Case {
        Vector3 center;
        float radius;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, 0.1f, {"ball"}},
        {{1.0f, 0.0f, 0.0f}, 0.45f, {}},           // 0.05 short of the ball
        {{1.0f, 0.0f, 0.0f}, 0.55f, {"ball"}},
        {{2.0f, 0.0f, 0.0f}, 0.45f, {}},           // 0.05 short of the box
        {{2.0f, 0.0f, 0.0f}, 0.55f, {"box"}},
        {{1.5f, 0.0f, 0.0f}, 1.05f, {"ball", "box"}},
        {{2.0f, 0.0f, 12.0f}, 0.95f, {}},          // scaled sphere's surface is 1 away
        {{2.0f, 0.0f, 12.0f}, 1.05f, {"scaled"}},
        {{0.0f, 0.0f, 10.0f}, 0.9f, {}},           // unscaled it would have been reached
        {{0.0f, 1.8f, -5.0f}, 0.25f, {}},          // capsule top at y 1
        {{0.0f, 1.8f, -5.0f}, 0.85f, {"figure"}},
        {{0.0f, 0.0f, -7.0f}, 0.1f, {"figureHead"}},
        {{0.0f, 0.0f, -6.0f}, 0.6f, {"figure", "figureHead"}},
        {{-3.0f, 0.0f, 0.0f}, 0.1f, {"zone"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "centre " << c.center.x << "," << c.center.y << "," << c.center.z
                                        << " radius " << c.radius);
        EXPECT_THAT(Names(Physics::OverlapSphere(c.center, c.radius)), ElementsAreArray(c.expected));
    }
    EXPECT_TRUE(Physics::OverlapSphere({-3.0f, 0.0f, 0.0f}, 0.1f, QueryTriggers::Ignore).empty());
}

TEST(OverlapSphere, SeesMovesMadeSinceTheLastStepAndSkipsInactive) {
    TestEngine e;
    SceneObject* ball = nullptr;
    e.LoadScene([&] { ball = Make("ball", Vec3::Zero); AddSphere(ball, 0.5f); });
    e.Frames(1);
    ball->GetTransform().SetPosition({10.0f, 0.0f, 0.0f});
    EXPECT_TRUE(Physics::OverlapSphere(Vec3::Zero, 0.1f).empty());
    EXPECT_THAT(Names(Physics::OverlapSphere({10.0f, 0.0f, 0.0f}, 0.1f)), ElementsAre("ball"));
    ball->SetActive(false);
    EXPECT_TRUE(Physics::OverlapSphere({10.0f, 0.0f, 0.0f}, 0.1f).empty());
}

TEST(Raycast, HitsTheNearestColliderAndCanIgnoreTriggers) {
    TestEngine e;
    e.LoadScene([] {
        SceneObject* floor = Make("floor", {0.0f, -0.5f, 0.0f});
        floor->AddComponent<BoxCollider>()->SetSize({10.0f, 1.0f, 10.0f});
        AddSphere(Make("zone", {0.0f, 2.0f, 0.0f}), 0.5f, true);
    });
    e.Frames(1);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0.0f, 5.0f, 0.0f}, {0.0f, -2.0f, 0.0f}, 10.0f, hit));
    EXPECT_EQ(hit.collider->GetObject().Name(), "zone");
    EXPECT_NEAR(hit.distance, 2.5f, 1e-3f);
    ASSERT_TRUE(Physics::Raycast({0.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 10.0f, hit, QueryTriggers::Ignore));
    EXPECT_EQ(hit.collider->GetObject().Name(), "floor");
    EXPECT_NEAR(hit.distance, 5.0f, 1e-3f);
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
    EXPECT_FALSE(Physics::Raycast({0.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 4.0f, hit, QueryTriggers::Ignore));
    EXPECT_FALSE(Physics::Raycast({0.0f, 5.0f, 0.0f}, Vec3::Zero, 10.0f, hit));
}

// ---------------------------------------------------------------- Bodies

TEST(Rigidbody, CapsuleStandsOnTheFloorAndFallsOffItsEdge) {
    struct Case {
        const char* name;
        float speed;
        bool falls;
    };
    for (const Case& c : {Case{"standing", 0.0f, false}, Case{"walking inside", 0.5f, false},
                          Case{"walking off", 3.0f, true}}) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        SceneObject* figure = nullptr;
        e.LoadScene([&] {
            SceneObject* floor = Make("floor", {0.0f, -0.5f, 0.0f});
            floor->AddComponent<BoxCollider>()->SetSize({10.0f, 1.0f, 10.0f});  // top at 0, edge at x 5
            figure = Make("figure", {3.0f, 1.0f, 0.0f});
            figure->AddComponent<CapsuleCollider>();  // radius 0.5, height 2: rests at y 1
            AddBody(figure, false, true)->SetFreezeRotation(true);
            auto* m = figure->AddComponent<Mover>();
            m->drive = Drive::VelocityDynamic;
            m->speed = c.speed;
        });
        e.Seconds(2.0);
        const Vector3 p = figure->GetTransform().Position();
        if (c.falls) {
            EXPECT_GT(p.x, 5.5f);
            EXPECT_LT(p.y, -2.0f);
            EXPECT_LT(figure->GetComponent<Rigidbody>()->Velocity().y, -5.0f);
        } else {
            EXPECT_NEAR(p.y, 1.0f, 0.05f);
            EXPECT_NEAR(p.x, 3.0f + 2.0f * c.speed, 0.1f);
            EXPECT_NEAR(figure->GetTransform().Up().y, 1.0f, 1e-5f);
        }
    }
}

TEST(Rigidbody, WithoutGravityOrKinematicStaysPut) {
    for (bool kinematic : {false, true}) {
        TestEngine e;
        Rigidbody* rb = nullptr;
        e.LoadScene([&] {
            SceneObject* o = Make("o", {0.0f, 3.0f, 0.0f});
            AddSphere(o, 0.5f);
            rb = AddBody(o, kinematic, kinematic);  // a kinematic body ignores its gravity flag
        });
        e.Seconds(1.0);
        EXPECT_EQ(rb->GetTransform().Position(), Vector3(0.0f, 3.0f, 0.0f)) << kinematic;
    }
}

TEST(Rigidbody, TeleportByTransformAndForces) {
    TestEngine e;
    Rigidbody* rb = nullptr;
    e.LoadScene([&] {
        SceneObject* o = Make("o", Vec3::Zero);
        AddSphere(o, 0.5f);
        rb = AddBody(o, false, false);
        rb->SetMass(2.0f);
    });
    e.Frames(1);
    rb->GetTransform().SetPosition({5.0f, 0.0f, 0.0f});
    rb->AddForce({4.0f, 0.0f, 0.0f}, ForceMode::Impulse);  // 2 m/s on a 2 kg body
    EXPECT_NEAR(rb->Velocity().x, 2.0f, 1e-6f);
    e.Seconds(0.5);
    EXPECT_NEAR(rb->GetTransform().Position().x, 6.0f, 0.05f);
    rb->SetMass(-1.0f);
    EXPECT_EQ(rb->Mass(), 2.0f);
    EXPECT_TRUE(e.Log().Contains("mass -1 refused"));
}

// A pile of tumbling bodies: the same inputs must give the same poses, bit for bit.
std::vector<float> RunPile() {
    TestEngine e;
    std::vector<Transform*> bodies;
    e.LoadScene([&] {
        SceneObject* floor = Make("floor", {0.0f, -0.5f, 0.0f});
        floor->AddComponent<BoxCollider>()->SetSize({20.0f, 1.0f, 20.0f});
        for (int i = 0; i < 12; ++i) {
            // GCC 12 at -O2 takes "x" + std::string for an overlapping copy (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
            SceneObject* o = Make("b" + std::to_string(i), {0.3f * (i % 3), 1.0f + 1.1f * i, 0.2f * (i % 2)});
#pragma GCC diagnostic pop
            o->GetTransform().SetEulerAnglesWorld({17.0f * i, 5.0f * i, 3.0f});
            if (i % 3 == 0)
                o->AddComponent<BoxCollider>();
            else if (i % 3 == 1)
                AddSphere(o, 0.5f);
            else
                o->AddComponent<CapsuleCollider>()->SetHeight(1.5f);
            AddBody(o, false, true);
            bodies.push_back(&o->GetTransform());
        }
    });
    e.Seconds(3.0);
    std::vector<float> out;
    for (Transform* t : bodies) {
        const Vector3 p = t->Position();
        const Quaternion q = t->Rotation();
        out.insert(out.end(), {p.x, p.y, p.z, q.w, q.x, q.y, q.z});
    }
    return out;
}

TEST(Rigidbody, SameInputsGiveTheSamePosesBitForBit) {
    const std::vector<float> a = RunPile(), b = RunPile();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    EXPECT_GT(a[1], -0.1f);  // the lowest body came to rest on the floor rather than through it
}

// ---------------------------------------------------------------- Shapes and registry

TEST(Collider, WorldShapeFollowsParentsAndScale) {
    TestEngine e;
    CapsuleCollider* capsule = nullptr;
    BoxCollider* box = nullptr;
    SceneObject* parent = nullptr;
    e.LoadScene([&] {
        parent = Make("parent", {1.0f, 0.0f, 0.0f});
        parent->GetTransform().SetLocalScale({2.0f, 3.0f, 1.0f});
        SceneObject* child = Make("child", {1.0f, 3.0f, 0.0f}, &parent->GetTransform());
        capsule = child->AddComponent<CapsuleCollider>();
        capsule->SetCenter({0.0f, 1.0f, 0.0f});
        box = child->AddComponent<BoxCollider>();
        box->SetSize({1.0f, 2.0f, 4.0f});
    });
    ColliderShape s = capsule->WorldShape();
    EXPECT_EQ(s.kind, ColliderShape::Kind::Capsule);
    EXPECT_NEAR(s.center.y, 6.0f, 1e-5f);  // centre offset scaled by 3
    EXPECT_FLOAT_EQ(s.radius, 1.0f);        // 0.5 by the larger cross scale, 2
    EXPECT_FLOAT_EQ(s.halfHeight, 2.0f);    // 2 * 3 / 2 minus the radius
    ColliderShape b = box->WorldShape();
    EXPECT_EQ(b.halfExtents, Vector3(1.0f, 3.0f, 2.0f));
    const std::uint32_t before = parent->GetTransform().ChangeVersion();
    parent->GetTransform().SetEulerAnglesWorld({0.0f, 90.0f, 0.0f});
    EXPECT_NE(parent->GetTransform().ChangeVersion(), before);
    EXPECT_NEAR(glm::dot(capsule->WorldShape().rotation * Vec3::Right, Vector3(0.0f, 0.0f, -1.0f)), 1.0f, 1e-5f);
}

TEST(ColliderRegistry, MapsIndicesToLiveCollidersInOrder) {
    TestEngine e;
    std::vector<SceneObject*> objects;
    e.LoadScene([&] {
        for (int i = 0; i < 4; ++i) {
            // GCC 12 at -O2 takes "x" + std::string for an overlapping copy (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
            objects.push_back(Make("c" + std::to_string(i), {3.0f * i, 0.0f, 0.0f}));
#pragma GCC diagnostic pop
            AddSphere(objects.back(), 0.5f);
        }
    });
    auto& reg = Engine::Require().Get<ColliderRegistry>();
    ASSERT_EQ(reg.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(reg.Get(i), nullptr);
        EXPECT_EQ(reg.Get(i)->Index(), i);
        EXPECT_EQ(&reg.Get(i)->GetObject(), objects[static_cast<std::size_t>(i)]);
    }
    objects[1]->SetActive(false);
    Destroy(objects[2]);
    EXPECT_EQ(reg.Get(2), nullptr);
    EXPECT_NE(reg.Get(1), nullptr);  // inactive but not gone
    EXPECT_EQ(reg.Get(-1), nullptr);
    EXPECT_EQ(reg.Get(4), nullptr);
    std::vector<int> visited;
    reg.ForEachLive([&](Collider& c) { visited.push_back(c.Index()); });
    EXPECT_THAT(visited, ElementsAre(0, 3));
    e.Frames(1);
    EXPECT_EQ(reg.Get(2), nullptr);
    SceneObject* late = Make("late", Vec3::Zero);
    EXPECT_EQ(AddSphere(late, 0.5f)->Index(), 4);  // indices are never reused
}

TEST(PhysicsTypes, RegistersTheSceneSettings) {
    RegisterPhysicsTypes();
    const auto& reg = io::Registry::Instance();
    struct Case {
        const char* type;
        std::vector<const char*> fields;
    };
    const Case cases[] = {
        {"SphereCollider", {"_center", "_isTrigger", "_radius"}},
        {"BoxCollider", {"_center", "_isTrigger", "_size"}},
        {"CapsuleCollider", {"_center", "_isTrigger", "_radius", "_height"}},
        {"Rigidbody", {"_mass", "_isKinematic", "_useGravity", "_freezeRotation", "_drag"}},
    };
    for (const Case& c : cases) {
        const io::TypeInfo* t = reg.Find(c.type);
        ASSERT_NE(t, nullptr) << c.type;
        for (const char* f : c.fields) EXPECT_NE(t->FindField(f), nullptr) << c.type << "." << f;
    }
}

}  // namespace
}  // namespace tf::engine
