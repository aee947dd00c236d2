#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <gmock/gmock.h>

#include "platform/core/core.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/rope/types.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

using engine::BoxCollider;
using engine::CapsuleCollider;
using engine::RopeAttachment;
using engine::RopeBlueprint;
using engine::RopeContact;
using engine::RopeEnd;
using engine::RopeSolver;
using engine::RopeSolverSettings;
using engine::RopeTearInfo;
using engine::SceneObject;
using engine::SimulatedRope;
using engine::SphereCollider;
using engine::Vector3;

RopeBlueprint Blueprint(int count, float spacing) {
    RopeBlueprint b;
    b._particleCount = count;
    b._spacing = spacing;
    return b;
}

// A rope between two anchor objects, pinned at both ends.
struct Rig {
    SceneObject* a = nullptr;
    SceneObject* b = nullptr;
    SimulatedRope* rope = nullptr;
    RopeAttachment* start = nullptr;
    RopeAttachment* end = nullptr;
};

// Built switched off and woken at the end, as a template instance would be.
Rig MakeRig(Vector3 from, Vector3 to, const RopeBlueprint& bp, const char* name = "Rope") {
    Rig r;
    r.a = SceneObject::Create("A");
    r.a->GetTransform().SetPosition(from);
    r.b = SceneObject::Create("B");
    r.b->GetTransform().SetPosition(to);
    SceneObject* o = SceneObject::Create(name);
    o->SetActive(false);
    r.rope = o->AddComponent<SimulatedRope>(bp);
    r.rope->SetEnds(&r.a->GetTransform(), &r.b->GetTransform());
    r.start = o->AddComponent<RopeAttachment>(r.rope, &r.a->GetTransform(), RopeEnd::Start);
    r.end = o->AddComponent<RopeAttachment>(r.rope, &r.b->GetTransform(), RopeEnd::End);
    o->SetActive(true);
    return r;
}

RopeSolver& Solver() { return engine::Engine::Require().Get<RopeSolver>(); }

float MaxSpeed(const SimulatedRope& rope) {
    float m = 0.0f;
    for (int i = 0; i < rope.ActiveParticleCount(); ++i)
        m = std::max(m, glm::length(Solver().Velocity(rope.SolverIndex(i))));
    return m;
}

Vector3 Middle(const SimulatedRope& rope) { return rope.ParticlePosition(rope.ActiveParticleCount() / 2); }

TEST(SimulatedRope, PinnedAtBothEndsSagsAndSettles) {
    TestEngine t;
    Rig r = MakeRig({0, 5, 0}, {4, 5, 0}, Blueprint(21, 0.25f));
    ASSERT_EQ(r.rope->ActiveParticleCount(), 21);
    EXPECT_FLOAT_EQ(r.rope->RestLength(), 5.0f);
    t.Seconds(8.0);

    EXPECT_LT(Middle(*r.rope).y, 4.0f);
    EXPECT_LT(MaxSpeed(*r.rope), 0.05f);
    EXPECT_LT(glm::length(r.rope->ParticlePosition(0) - Vector3{0, 5, 0}), 1e-4f);
    EXPECT_LT(glm::length(r.rope->ParticlePosition(20) - Vector3{4, 5, 0}), 1e-4f);
    EXPECT_NEAR(r.rope->CurrentLength() / r.rope->RestLength(), 1.0f, 0.02f);
    EXPECT_FALSE(r.rope->IsTorn());
}

TEST(SimulatedRope, EndsFollowTheirMovingTargets) {
    TestEngine t;
    Rig r = MakeRig({0, 5, 0}, {4, 5, 0}, Blueprint(21, 0.25f));
    t.Seconds(1.0);
    r.b->GetTransform().SetPosition({3, 6, 1});
    t.Seconds(0.5);
    EXPECT_LT(glm::length(r.rope->ParticlePosition(20) - Vector3{3, 6, 1}), 1e-4f);
}

TEST(SimulatedRope, FallsWhenItsAttachmentsAreSwitchedOff) {
    TestEngine t;
    Rig r = MakeRig({0, 5, 0}, {4, 5, 0}, Blueprint(21, 0.25f));
    t.Seconds(2.0);
    const float before = Middle(*r.rope).y;
    r.start->SetEnabled(false);
    r.end->SetEnabled(false);
    EXPECT_FALSE(r.start->IsAttached());
    t.Seconds(1.0);
    // Free fall for a second, a little slowed by damping.
    EXPECT_LT(Middle(*r.rope).y, before - 3.0f);
    EXPECT_LT(r.rope->ParticlePosition(0).y, 5.0f - 3.0f);
    EXPECT_LT(r.rope->ParticlePosition(20).y, 5.0f - 3.0f);

    // Switched on again, the end glides back to its target.
    r.start->SetEnabled(true);
    t.Seconds(0.1);
    EXPECT_LT(glm::length(r.rope->ParticlePosition(0) - Vector3{0, 5, 0}), 1e-4f);
}

TEST(SimulatedRope, PullingAnEndAwayTearsOnceOnlyWhileTearingIsOn) {
    for (bool tearing : {true, false}) {
        SCOPED_TRACE(tearing ? "tearing on" : "tearing off");
        TestEngine t;
        Rig r = MakeRig({0, 5, 0}, {4, 5, 0}, Blueprint(21, 0.25f));
        r.rope->SetTearingEnabled(tearing);
        std::vector<RopeTearInfo> tears;
        auto c = r.rope->Torn.Subscribe([&](SimulatedRope& rope, const RopeTearInfo& info) {
            EXPECT_EQ(&rope, r.rope);
            tears.push_back(info);
        });
        t.Seconds(1.0);
        ASSERT_TRUE(tears.empty());  // hanging is far from the tear resistance
        // A steady pull at 1.5 units per second, to 1.7 times the rope's length.
        for (int f = 0; f < 180; ++f) {
            r.b->GetTransform().Translate({0.025f, 0, 0});
            t.Frames(1);
        }
        t.Seconds(1.0);
        if (!tearing) {
            EXPECT_TRUE(tears.empty());
            EXPECT_FALSE(r.rope->IsTorn());
            EXPECT_GT(r.rope->CurrentLength(), 1.6f * r.rope->RestLength());
            continue;
        }
        ASSERT_EQ(tears.size(), 1u);
        const RopeTearInfo& info = tears[0];
        EXPECT_TRUE(r.rope->IsTorn());
        EXPECT_EQ(r.rope->TearCount(), 1);
        EXPECT_TRUE(r.rope->SegmentTorn(info.segment));
        EXPECT_EQ(info.particleA, r.rope->SolverIndex(info.segment));
        EXPECT_EQ(info.particleB, info.particleA + 1);
        EXPECT_GT(info.stretch, r.rope->Blueprint()._tearResistance);
        // The two pieces part: the torn segment grows without bound, the others stay near rest.
        EXPECT_GT(glm::length(r.rope->ParticlePosition(info.segment + 1) - r.rope->ParticlePosition(info.segment)),
                  5.0f);
        EXPECT_LT(r.rope->CurrentLength(), 1.1f * r.rope->RestLength());
    }
}

// The length sums the intact segments between the particles as they are, in the solver and out of it
// alike, exactly as the particles' own positions give it; the second rope sits behind the first in the
// solver's arrays.
TEST(SimulatedRope, CurrentLengthSumsTheIntactSegmentsInAndOutOfTheSolver) {
    TestEngine t;
    MakeRig({0, 5, 5}, {3, 5, 5}, Blueprint(9, 0.25f), "Other");
    Rig r = MakeRig({0, 5, 0}, {4, 5, 0}, Blueprint(21, 0.25f));
    t.Seconds(1.0);
    for (int i = 0; i < 180; ++i) {  // pulled until a segment tears
        r.b->GetTransform().Translate({0.025f, 0, 0});
        t.Frames(1);
    }
    t.Seconds(0.5);
    ASSERT_TRUE(r.rope->IsTorn());
    auto summed = [&] {
        float length = 0.0f;
        for (int i = 1; i < r.rope->Blueprint()._particleCount; ++i)
            if (!r.rope->SegmentTorn(i - 1))
                length += glm::length(r.rope->ParticlePosition(i) - r.rope->ParticlePosition(i - 1));
        return length;
    };
    EXPECT_EQ(r.rope->CurrentLength(), summed());
    const float inSolver = r.rope->CurrentLength();
    r.rope->SetEnabled(false);  // out of the solver: from the positions it kept
    EXPECT_EQ(r.rope->CurrentLength(), inSolver);
    EXPECT_EQ(r.rope->CurrentLength(), summed());
}

// Asked every frame (more often than the solver steps) while the rope is pulled until it tears, while a
// rope before it in the solver's arrays goes and while another joins: always the sum as it stands.
TEST(SimulatedRope, CurrentLengthFollowsEveryStepTearAndRepacking) {
    TestEngine t;
    Rig other = MakeRig({0, 5, 5}, {3, 5, 5}, Blueprint(9, 0.25f), "Other");
    Rig r = MakeRig({0, 5, 0}, {4, 5, 0}, Blueprint(21, 0.25f));
    auto summed = [&] {
        float length = 0.0f;
        for (int i = 1; i < r.rope->Blueprint()._particleCount; ++i)
            if (!r.rope->SegmentTorn(i - 1))
                length += glm::length(r.rope->ParticlePosition(i) - r.rope->ParticlePosition(i - 1));
        return length;
    };
    float last = -1.0f;
    int changes = 0;
    for (int f = 0; f < 240; ++f) {
        r.b->GetTransform().Translate({0.025f, 0, 0});
        if (f == 60) other.rope->SetEnabled(false);
        if (f == 120) MakeRig({0, 5, -5}, {3, 5, -5}, Blueprint(9, 0.25f), "Late");
        t.Frames(1);
        ASSERT_EQ(r.rope->CurrentLength(), summed()) << "frame " << f;
        changes += r.rope->CurrentLength() != last;
        last = r.rope->CurrentLength();
    }
    EXPECT_TRUE(r.rope->IsTorn());
    EXPECT_GT(changes, 150);  // it moved nearly every frame: the comparisons were not of a still rope
}

// A tear wants a pull that lasts the blueprint's tear delay: an end that jumps (a plug snapped into a
// hand) only jolts the rope, while an end held beyond the rope's reach tears it.
TEST(SimulatedRope, AJumpingEndJoltsWhileAHeldPullTears) {
    struct Case {
        const char* what;
        Vector3 jumpTo;
        bool tears;
    };
    for (const Case& c : {Case{"a jump the rope can follow", {4, 5, 4}, false},
                          Case{"an end held beyond the rope's reach", {30, 5, 0}, true}}) {
        SCOPED_TRACE(c.what);
        TestEngine t;
        RopeBlueprint bp = Blueprint(21, 0.25f);
        bp._tearResistance = 3.0f;
        Rig r = MakeRig({0, 5, 0}, {1, 5, 0}, bp);
        t.Seconds(1.0);
        r.b->GetTransform().SetPosition(c.jumpTo);
        t.Frames(static_cast<int>(std::lround(bp._tearDelay * 60.0f)) - 3);
        EXPECT_FALSE(r.rope->IsTorn()) << "torn before the tear delay";
        t.Seconds(1.0);
        EXPECT_EQ(r.rope->IsTorn(), c.tears);
    }
}

// Slack is laid standing up from the ends, never below them, so that a new rope starts clear of the floor.
TEST(SimulatedRope, SlackIsLaidAboveItsEnds) {
    TestEngine t;
    Rig r = MakeRig({0, 1, 0}, {1, 1, 0}, Blueprint(21, 0.25f));
    for (int i = 0; i < r.rope->ActiveParticleCount(); ++i) EXPECT_GE(r.rope->ParticlePosition(i).y, 1.0f - 1e-5f);
    EXPECT_NEAR(r.rope->CurrentLength(), r.rope->RestLength(), 1e-3f);
}

TEST(SimulatedRope, StretchingScaleBelowOneShortensTheSettledRope) {
    TestEngine t;
    Rig full = MakeRig({0, 5, 0}, {3, 5, 0}, Blueprint(21, 0.25f), "Full");
    Rig shorter = MakeRig({0, 5, 2}, {3, 5, 2}, Blueprint(21, 0.25f), "Short");
    shorter.rope->SetStretchingScale(0.8f);
    t.Seconds(4.0);
    EXPECT_NEAR(full.rope->CurrentLength(), 5.0f, 0.1f);
    EXPECT_NEAR(shorter.rope->CurrentLength(), 4.0f, 0.1f);
    EXPECT_GT(Middle(*shorter.rope).y, Middle(*full.rope).y + 0.3f);
    EXPECT_FLOAT_EQ(shorter.rope->RestLength(), 5.0f);  // the scale leaves the rest length alone
}

// Blueprint values changed on a rope that stays awake reach its constraints from the next step on:
// a rope made compliant stretches under its weight, one that loses its bending sags like one without.
TEST(SimulatedRope, ConstraintValuesChangedWhileAwakeTakeEffect) {
    TestEngine t;
    RopeSolverSettings keepAwake;
    keepAwake.sleepDistance = 0.0f;
    Solver().SetSettings(keepAwake);
    Rig stiff = MakeRig({0, 5, 0}, {4, 5, 0}, Blueprint(21, 0.25f), "Stiff");
    stiff.rope->SetTearingEnabled(false);
    Rig bent = MakeRig({0, 5, 3}, {2, 5, 3}, Blueprint(21, 0.25f), "Bent");
    bent.rope->_bendCompliance = 1e-6f;
    Rig limp = MakeRig({0, 5, 6}, {2, 5, 6}, Blueprint(21, 0.25f), "Limp");
    limp.rope->_bending = false;
    t.Seconds(2.0);
    const float before = stiff.rope->CurrentLength();
    EXPECT_NEAR(before, 5.0f, 0.1f);
    ASSERT_GT(Middle(*bent.rope).y, Middle(*limp.rope).y + 0.1f);
    stiff.rope->_stretchCompliance = 0.01f;
    bent.rope->_bending = false;
    t.Seconds(2.0);
    EXPECT_GT(stiff.rope->CurrentLength(), before * 1.04f);
    EXPECT_NEAR(Middle(*bent.rope).y, Middle(*limp.rope).y, 0.02f);
}

// Radius and damping are written to every particle; a change on an awake rope must reach them all.
TEST(SimulatedRope, ParticleValuesChangedWhileAwakeTakeEffect) {
    TestEngine t;
    RopeSolverSettings keepAwake;
    keepAwake.sleepDistance = 0.0f;
    Solver().SetSettings(keepAwake);
    SceneObject* floor = SceneObject::Create("Floor");
    floor->AddComponent<BoxCollider>()->SetSize({20, 1, 20});  // top at 0.5
    Rig lying = MakeRig({0, 1, 0}, {3, 1, 0}, Blueprint(16, 0.2f), "Lying");
    lying.start->SetEnabled(false);
    lying.end->SetEnabled(false);
    Rig damped = MakeRig({0, 20, 4}, {3, 20, 4}, Blueprint(16, 0.2f), "Damped");
    Rig free = MakeRig({0, 20, 8}, {3, 20, 8}, Blueprint(16, 0.2f), "Free");
    for (Rig* r : {&damped, &free}) r->start->SetEnabled(false), r->end->SetEnabled(false);
    t.Seconds(1.0);
    const float radius = lying.rope->_particleRadius;
    ASSERT_NEAR(Middle(*lying.rope).y, 0.5f + radius, 0.01f);
    damped.rope->_damping = 100.0f;
    t.Seconds(0.3);
    EXPECT_LT(MaxSpeed(*damped.rope) * 4.0f, MaxSpeed(*free.rope));
    // A little at a time: a grown radius pushes the rope up out of the floor, and too fast that throws it.
    lying.rope->_particleRadius = radius + 0.01f;
    t.Seconds(3.0);
    for (int i = 0; i < lying.rope->ActiveParticleCount(); ++i)
        EXPECT_NEAR(lying.rope->ParticlePosition(i).y, 0.51f + radius, 0.003f) << i;
}

TEST(SimulatedRope, RefusesAStretchingScaleThatIsNotFiniteAndPositive) {
    TestEngine t;
    Rig r = MakeRig({0, 5, 0}, {3, 5, 0}, Blueprint(5, 0.25f));
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        r.rope->SetStretchingScale(bad);
        EXPECT_EQ(r.rope->StretchingScale(), 1.0f) << bad;
    }
    EXPECT_EQ(t.Log().Count("stretching scale"), 4u);
}

// Drops a rope onto one collider and checks what the contact report and its tables say.
TEST(RopeSolver, ReportsContactsWithSolidCollidersAndMapsThemBackToTheRope) {
    enum class Kind { Box, Sphere, Capsule };
    for (Kind kind : {Kind::Box, Kind::Sphere, Kind::Capsule}) {
        SCOPED_TRACE(static_cast<int>(kind));
        TestEngine t;
        SceneObject* solid = SceneObject::Create("Solid");
        engine::Collider* collider = nullptr;
        switch (kind) {
            case Kind::Box: collider = solid->AddComponent<BoxCollider>(); break;
            case Kind::Sphere: collider = solid->AddComponent<SphereCollider>(); break;
            case Kind::Capsule:  // lying along x
                collider = solid->AddComponent<CapsuleCollider>();
                solid->GetTransform().SetLocalEulerAngles({0, 0, 90});
                break;
        }
        solid->GetTransform().SetLocalScale({2, 2, 2});
        // A trigger in the rope's way must not stop it nor show up.
        SceneObject* zone = SceneObject::Create("Zone");
        zone->GetTransform().SetPosition({0, 2, 0});
        auto* trigger = zone->AddComponent<SphereCollider>();
        trigger->SetTrigger(true);

        Rig r = MakeRig({-1.5f, 3, 0}, {1.5f, 3, 0}, Blueprint(13, 0.25f));
        r.start->SetEnabled(false);
        r.end->SetEnabled(false);
        std::vector<RopeContact> last;
        int reports = 0;
        auto c = Solver().ContactReport.Subscribe([&](RopeSolver& s, const std::vector<RopeContact>& contacts) {
            EXPECT_EQ(&s, &Solver());
            ++reports;
            last = contacts;
        });
        t.Seconds(1.5);
        EXPECT_GT(reports, 50);
        ASSERT_FALSE(last.empty());
        for (const RopeContact& contact : last) {
            EXPECT_EQ(contact.collider, collider->Index());
            const int particle = Solver().SimplexParticle(contact.simplex);
            EXPECT_EQ(Solver().RopeOfParticle(particle), r.rope);
            EXPECT_GT(glm::dot(contact.normal, contact.normal), 0.99f);
        }
        // It rests on the solid: the middle is held up near the solid's top (radius 1 or half height 1).
        const float top = 1.0f;
        EXPECT_NEAR(Middle(*r.rope).y, top + r.rope->Blueprint()._particleRadius, 0.03f);
        EXPECT_LT(MaxSpeed(*r.rope), 0.5f);
    }
}

// Laid on a slope through a box's top face: the lower particles start inside the box, the upper ones
// outside, side by side. After one step every particle has left it through the nearest face, the top.
TEST(RopeSolver, ParticlesStartingInsideABoxLeaveThroughTheNearestFace) {
    TestEngine t;
    SceneObject* block = SceneObject::Create("Block");
    block->AddComponent<BoxCollider>()->SetSize({6, 1, 6});  // top at 0.5
    Rig r = MakeRig({-1.5f, 0.3f, 0.1f}, {1.5f, 0.8f, 0.1f}, Blueprint(16, 0.2f));
    r.start->SetEnabled(false);
    r.end->SetEnabled(false);
    const int n = r.rope->ActiveParticleCount();
    int inside = 0;
    for (int i = 0; i < n; ++i) inside += r.rope->ParticlePosition(i).y < 0.5f;
    ASSERT_GE(inside, 4);
    ASSERT_LT(inside, n);
    Solver().FixedStep(0.02f);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const Vector3 p = r.rope->ParticlePosition(i);
        EXPECT_GT(p.y, 0.5f);
        EXPECT_LT(std::abs(p.x), 2.0f);
    }
    EXPECT_GE(Solver().Contacts().size(), static_cast<std::size_t>(inside));
}

// Distance of p from a shape's surface, worked out in double precision from the world shape alone.
double SurfaceDistance(const engine::ColliderShape& s, Vector3 point) {
    const glm::dvec3 p(point), c(s.center);
    const glm::dmat3 r(glm::mat3_cast(s.rotation));
    using Kind = engine::ColliderShape::Kind;
    if (s.kind == Kind::Box) {
        const glm::dvec3 q = glm::abs(glm::transpose(r) * (p - c)) - glm::dvec3(s.halfExtents);
        return glm::length(glm::max(q, 0.0)) + std::min(std::max({q.x, q.y, q.z}), 0.0);
    }
    glm::dvec3 nearest = c;
    if (s.kind == Kind::Capsule) {
        const glm::dvec3 axis = r * glm::dvec3(0, 1, 0);
        const double h = s.halfHeight;
        nearest = c + axis * std::clamp(glm::dot(p - c, axis), -h, h);
    }
    return glm::length(p - nearest) - s.radius;
}

// Which particles touch which collider (particle, collider index) by exact distance, with that distance;
// those too near the radius to call either way are apart, to be left out of both sides.
struct ExactTouches {
    std::vector<std::pair<int, int>> touching, unsure;
    std::vector<double> distance;  // by particle, of its touch; 1e9 where none
};

ExactTouches TouchesByDistance(const std::vector<engine::Collider*>& solids, float radius) {
    ExactTouches t;
    t.distance.assign(static_cast<std::size_t>(Solver().ParticleCount()), 1e9);
    for (int i = 0; i < Solver().ParticleCount(); ++i)
        for (engine::Collider* solid : solids) {
            const double d = SurfaceDistance(solid->WorldShape(), Solver().Position(i));
            if (std::abs(d - radius) < 2e-3)
                t.unsure.emplace_back(i, solid->Index());
            else if (d < radius) {
                t.touching.emplace_back(i, solid->Index());
                t.distance[static_cast<std::size_t>(i)] = d;
            }
        }
    return t;
}

// Straight ropes of particles that hold no constraint worth the name, without gravity, laid past the
// corners, edges and ends of tilted shapes near the origin and far from it: every particle nearer than
// its radius to a shape is reported on it, at that distance, and no other particle is.
TEST(RopeSolver, ContactsNearEdgesCornersAndEndsMatchTheExactDistances) {
    for (const Vector3 offset : {Vector3{0, 0, 0}, Vector3{900, 40, -700}}) {
        SCOPED_TRACE(offset.x);
        TestEngine t;
        RopeSolverSettings settings;
        settings.gravity = Vector3{0.0f};
        Solver().SetSettings(settings);
        std::vector<engine::Collider*> solids;
        SceneObject* box = SceneObject::Create("Box");
        box->GetTransform().SetPosition(offset);
        box->GetTransform().SetLocalEulerAngles({20, 35, 10});
        auto* boxCollider = box->AddComponent<BoxCollider>();
        boxCollider->SetSize({2, 1, 1.5f});
        solids.push_back(boxCollider);
        SceneObject* capsule = SceneObject::Create("Capsule");
        capsule->GetTransform().SetPosition(offset + Vector3{5, 0, 0});
        capsule->GetTransform().SetLocalEulerAngles({0, 30, 60});
        auto* capsuleCollider = capsule->AddComponent<CapsuleCollider>();
        capsuleCollider->SetRadius(0.5f);
        capsuleCollider->SetHeight(3.0f);
        solids.push_back(capsuleCollider);
        SceneObject* ball = SceneObject::Create("Ball");
        ball->GetTransform().SetPosition(offset + Vector3{-4, 0, 0});
        auto* ballCollider = ball->AddComponent<SphereCollider>();
        ballCollider->SetRadius(0.7f);
        solids.push_back(ballCollider);

        RopeBlueprint bp = Blueprint(16, 0.05f);
        bp._stretchCompliance = 10.0f;
        bp._bending = false;
        bp._damping = 0.0f;
        const float radius = bp._particleRadius;
        // Anchors on each surface: a box's corners and edge midpoints, a capsule's tips and the sides of
        // its ends and middle, points of a sphere; ropes run across each along two tangents, just inside,
        // on and outside it.
        std::vector<Rig> rigs;
        for (engine::Collider* solid : solids) {
            const engine::ColliderShape s = solid->WorldShape();
            const glm::mat3 rot = glm::mat3_cast(s.rotation);
            std::vector<Vector3> anchors;  // local, on the surface
            if (s.kind == engine::ColliderShape::Kind::Box) {
                const Vector3 h = s.halfExtents;
                for (int i = 0; i < 27; ++i) {
                    const Vector3 f{static_cast<float>(i % 3 - 1), static_cast<float>(i / 3 % 3 - 1),
                                    static_cast<float>(i / 9 - 1)};
                    if (std::abs(f.x) + std::abs(f.y) + std::abs(f.z) >= 2.0f) anchors.push_back(f * h);
                }
            } else {
                const float hh = s.kind == engine::ColliderShape::Kind::Capsule ? s.halfHeight : 0.0f;
                for (float y : {-hh, 0.0f, hh})
                    for (const Vector3 d : {Vector3{1, 0, 0}, Vector3{0, 0, 1}, Vector3{-0.6f, 0, 0.8f}})
                        anchors.push_back(Vector3{0, y, 0} + d * s.radius);
                anchors.push_back(Vector3{0, hh + s.radius, 0});
                anchors.push_back(Vector3{0, -hh - s.radius, 0});
            }
            for (const Vector3 local : anchors) {
                const Vector3 n = glm::normalize(rot * local);
                const Vector3 a = s.center + rot * local;
                const Vector3 side = std::abs(n.y) < 0.9f ? Vector3{0, 1, 0} : Vector3{1, 0, 0};
                const Vector3 u1 = glm::normalize(glm::cross(n, side));
                const Vector3 u2 = glm::cross(n, u1);
                for (const Vector3 u : {u1, u2, glm::normalize(u1 + u2)})
                    for (float gap : {-0.04f, 0.0f, 0.03f, 0.045f, 0.06f}) {
                        const Vector3 mid = a + n * gap;
                        rigs.push_back(MakeRig(mid - u * 0.375f, mid + u * 0.375f, bp));
                        rigs.back().start->SetEnabled(false);
                        rigs.back().end->SetEnabled(false);
                    }
            }
        }
        const ExactTouches touches = TouchesByDistance(solids, radius);
        std::vector<std::pair<int, int>> expected = touches.touching;
        const auto& unsure = touches.unsure;
        const auto& exact = touches.distance;
        ASSERT_GT(expected.size(), 400u);
        Solver().FixedStep(0.02f);
        std::vector<std::pair<int, int>> found;
        for (const RopeContact& c : Solver().Contacts()) {
            const int particle = Solver().SimplexParticle(c.simplex);
            const std::pair<int, int> key{particle, c.collider};
            if (std::find(unsure.begin(), unsure.end(), key) != unsure.end()) continue;
            found.push_back(key);
            EXPECT_NEAR(c.distance, exact[static_cast<std::size_t>(particle)], 1e-3) << particle;
            EXPECT_NEAR(glm::length(c.normal), 1.0f, 1e-4f) << particle;
        }
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
    }
}

// A row of posts along x with ropes over some of them, beside a slab and a tilted capsule that reach far
// along x, whose low x lies hundreds of units left of the ropes on them, some moved since the last step:
// the contacts of one still step are exactly the particles nearer than their radius to a shape, as a test
// of every shape would find.
TEST(RopeSolver, ContactsAmongShapesSpreadAlongXMatchTheExactDistances) {
    for (const Vector3 offset : {Vector3{0, 0, 0}, Vector3{900, 40, -700}}) {
        SCOPED_TRACE(offset.x);
        TestEngine t;
        RopeSolverSettings settings;
        settings.gravity = Vector3{0.0f};
        Solver().SetSettings(settings);
        RopeBlueprint bp = Blueprint(16, 0.05f);
        bp._stretchCompliance = 10.0f;
        bp._bending = false;
        bp._damping = 0.0f;
        const float radius = bp._particleRadius;
        std::vector<engine::Collider*> solids;
        // A solid of type C placed at `at` (from the offset), turned by `euler`.
        auto add = [&]<class C>(const char* name, Vector3 at, Vector3 euler) {
            SceneObject* o = SceneObject::Create(name);
            o->GetTransform().SetPosition(offset + at);
            o->GetTransform().SetLocalEulerAngles(euler);
            C* collider = o->template AddComponent<C>();
            solids.push_back(collider);
            return collider;
        };
        std::vector<Rig> rigs;
        auto rope = [&](Vector3 from, Vector3 to) {
            RopeBlueprint b = bp;
            b._particleCount = static_cast<int>(std::lround(glm::length(to - from) / bp._spacing)) + 1;
            rigs.push_back(MakeRig(offset + from, offset + to, b));
            rigs.back().start->SetEnabled(false);
            rigs.back().end->SetEnabled(false);
        };
        const float gaps[] = {-0.04f, 0.0f, 0.03f, 0.045f, 0.06f};
        constexpr int kPosts = 40;
        for (int i = 0; i < kPosts; ++i) {
            auto* post = add.operator()<BoxCollider>("Post", {1.5f * static_cast<float>(i), 0, 0}, {0, 0, 0});
            post->SetSize({0.5f, 1, 0.5f});
        }
        // A slab from x -150 to 62, the widest shape, and a capsule lying nearly along x from about -40
        // to 60.
        add.operator()<BoxCollider>("Slab", {-44, -3, 0}, {0, 0, 0})->SetSize({212, 0.2f, 2});
        auto* capsule = add.operator()<CapsuleCollider>("Log", {10, -6, 0}, {0, 0, 88});
        capsule->SetRadius(0.3f);
        capsule->SetHeight(100.0f);
        // Some move after a step: each of the first posts after one with ropes over it moves halfway
        // to it, under ropes of its own, and the capsule 30 along x.
        Solver().FixedStep(0.02f);
        for (int i = 1; i < 20; i += 3)
            solids[static_cast<std::size_t>(i)]->GetTransform().Translate({-0.75f, 0, 0});
        capsule->GetTransform().Translate({30, 0, 0});

        // Across the tops of every third post, and of the first ones moved; along x over three posts, and
        // ending just short of a post's side (one just inside its reach).
        for (int i = 0; i < kPosts; i += 3) {
            const float x = 1.5f * static_cast<float>(i);
            for (float gap : gaps) {
                rope({x, 0.5f + gap, -0.4f}, {x, 0.5f + gap, 0.4f});
                if (i < 20) rope({x + 0.75f, 0.5f + gap, -0.4f}, {x + 0.75f, 0.5f + gap, 0.4f});
            }
        }
        for (float gap : gaps) {
            rope({29.8f, 0.5f + gap, 0.1f}, {33.2f, 0.5f + gap, 0.1f});
            rope({36.25f, 0.2f, 0.1f}, {37.25f - radius - gap, 0.2f, 0.1f});
        }
        rope({36.25f, 0.2f, 0.2f}, {37.25f - radius + 0.01f, 0.2f, 0.2f});
        // Across the slab near its high end and just past it.
        for (float x : {45.0f, 61.9f})
            for (float gap : gaps) rope({x, -2.9f + gap, -0.4f}, {x, -2.9f + gap, 0.4f});
        for (float gap : {-0.01f, 0.03f}) rope({62 + radius + gap, -3, 0.5f}, {63, -3, 0.5f});
        {
            const engine::ColliderShape s = capsule->WorldShape();
            const Vector3 axis = glm::mat3_cast(s.rotation) * Vector3{0, 1, 0};
            const Vector3 up = glm::normalize(Vector3{-axis.y, axis.x, 0}) * (axis.x < 0 ? -1.0f : 1.0f);
            for (float along : {-0.9f, 0.9f})
                for (float gap : gaps) {
                    const Vector3 mid =
                        s.center - offset + axis * (along * s.halfHeight) + up * (s.radius + gap);
                    rope(mid - Vector3{0, 0, 0.4f}, mid + Vector3{0, 0, 0.4f});
                }
        }

        const ExactTouches touches = TouchesByDistance(solids, radius);
        std::vector<std::pair<int, int>> expected = touches.touching;
        const auto& unsure = touches.unsure;
        Solver().FixedStep(0.02f);
        std::vector<std::pair<int, int>> found;
        for (const RopeContact& c : Solver().Contacts()) {
            const std::pair<int, int> key{Solver().SimplexParticle(c.simplex), c.collider};
            if (std::find(unsure.begin(), unsure.end(), key) == unsure.end()) found.push_back(key);
        }
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
        // The scene is laid out as meant: every kind of shape has its touching particles.
        for (engine::Collider* solid :
             {solids[0], solids[36], solids[19], solids[kPosts], solids[kPosts + 1]})
            EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                    [&](const auto& e) { return e.second == solid->Index(); }))
                << solid->Index();
    }
}

TEST(RopeSolver, FrictionHoldsARopeOnASlopeThatAFrictionlessOneSlidesOff) {
    for (float friction : {0.0f, 1.5f}) {
        SCOPED_TRACE(friction);
        TestEngine t;
        engine::RopeSolverSettings s;
        s.friction = friction;
        Solver().SetSettings(s);
        SceneObject* ramp = SceneObject::Create("Ramp");
        ramp->AddComponent<BoxCollider>()->SetSize({10, 1, 4});
        ramp->GetTransform().SetLocalEulerAngles({0, 0, 20});
        const Vector3 up = ramp->GetTransform().Up(), along = ramp->GetTransform().Right();
        Rig r = MakeRig(-along + up * 0.56f, along + up * 0.56f, Blueprint(9, 0.25f));
        r.start->SetEnabled(false);
        r.end->SetEnabled(false);
        t.Seconds(0.5);
        const Vector3 settled = Middle(*r.rope);
        t.Seconds(1.0);
        const float slid = glm::length(Middle(*r.rope) - settled);
        if (friction > 0.0f)
            EXPECT_LT(slid, 0.05f);
        else
            EXPECT_GT(slid, 1.0f);
    }
}

std::vector<float> Scenario() {
    TestEngine t(7);
    SceneObject* floor = SceneObject::Create("Floor");
    floor->AddComponent<BoxCollider>()->SetSize({20, 1, 20});
    Rig r = MakeRig({0, 3, 0}, {3, 3, 0}, Blueprint(30, 0.2f));
    r.end->SetEnabled(false);
    std::vector<float> out;
    for (int f = 0; f < 120; ++f) {
        r.a->GetTransform().Translate({0.02f, 0, 0.01f});
        t.Frames(1);
    }
    for (int i = 0; i < Solver().ParticleCount(); ++i) {
        const Vector3 p = Solver().Position(i), v = Solver().Velocity(i);
        out.insert(out.end(), {p.x, p.y, p.z, v.x, v.y, v.z});
    }
    return out;
}

TEST(RopeSolver, SameInputsGiveBitIdenticalParticles) {
    const std::vector<float> first = Scenario();
    const std::vector<float> second = Scenario();
    ASSERT_EQ(first.size(), 30u * 6u);
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

// Ropes draped over a turned box, a capsule and a ball, one end dragged about, at a lane width of the
// solver's loops: every particle's position and velocity and every contact after 2 s.
std::vector<float> DrapedRopes(engine::RopeLanes lanes, int iterations) {
    TestEngine t(3);
    RopeSolverSettings settings;
    settings.lanes = lanes;
    settings.iterations = iterations;
    Solver().SetSettings(settings);
    EXPECT_EQ(Solver().LaneWidth(), static_cast<int>(lanes));
    SceneObject* box = SceneObject::Create("Box");
    box->GetTransform().SetLocalEulerAngles({10, 25, 5});
    box->AddComponent<BoxCollider>()->SetSize({3, 1, 3});
    SceneObject* capsule = SceneObject::Create("Capsule");
    capsule->GetTransform().SetPosition({5, 0.5f, 0});
    capsule->GetTransform().SetLocalEulerAngles({90, 0, 20});
    capsule->AddComponent<CapsuleCollider>()->SetHeight(4.0f);
    SceneObject* ball = SceneObject::Create("Ball");
    ball->GetTransform().SetPosition({-4, 0, 0});
    ball->AddComponent<SphereCollider>()->SetRadius(1.0f);
    RopeBlueprint bp = Blueprint(61, 0.25f);  // 15 long between ends 13 apart: it drapes over all three
    bp._stretchCompliance = 0.001f;  // the multipliers carry over between passes
    bp._bendCompliance = 0.01f;
    std::vector<Rig> rigs;
    for (int i = 0; i < 7; ++i) {
        const float z = -1.2f + 0.4f * static_cast<float>(i);
        rigs.push_back(MakeRig({-6, 2, z}, {7, 2 + 0.1f * static_cast<float>(i), z}, bp));
        if (i % 3 == 0) rigs.back().end->SetEnabled(false);
    }
    std::vector<float> out;
    for (int f = 0; f < 120; ++f) {
        rigs[1].a->GetTransform().Translate({0.01f, -0.02f, 0.005f});
        t.Frames(1);
    }
    for (int i = 0; i < Solver().ParticleCount(); ++i) {
        const Vector3 p = Solver().Position(i), v = Solver().Velocity(i);
        out.insert(out.end(), {p.x, p.y, p.z, v.x, v.y, v.z});
    }
    for (const RopeContact& c : Solver().Contacts())
        out.insert(out.end(), {static_cast<float>(c.simplex), static_cast<float>(c.collider), c.point.x, c.point.y,
                               c.point.z, c.normal.x, c.normal.y, c.normal.z, c.distance});
    return out;
}

TEST(RopeSolver, EveryLaneWidthGivesTheBitsOfOneLane) {
    for (int iterations : {1, 3}) {
        SCOPED_TRACE(iterations);
        const std::vector<float> one = DrapedRopes(engine::RopeLanes::One, iterations);
        ASSERT_GT(one.size(), 7u * 61u * 6u + 9u * 60u) << "too few contacts to prove anything";
        for (engine::RopeLanes lanes : {engine::RopeLanes::Four, engine::RopeLanes::Eight}) {
            if (!RopeSolver::HasLanes(static_cast<int>(lanes))) continue;  // the app's lane test reports it skipped
            SCOPED_TRACE(static_cast<int>(lanes));
            const std::vector<float> wide = DrapedRopes(lanes, iterations);
            ASSERT_EQ(wide.size(), one.size());
            EXPECT_EQ(std::memcmp(wide.data(), one.data(), one.size() * sizeof(float)), 0);
        }
    }
}

// A width the processor lacks gives the next narrower one; an unknown value the widest there is.
TEST(RopeSolver, LanesFallBackToTheWidestThereIs) {
    TestEngine t;
    const int widest = RopeSolver::HasLanes(8) ? 8 : RopeSolver::HasLanes(4) ? 4 : 1;
    const struct {
        int asked;
        int expected;
    } cases[] = {{0, widest}, {1, 1}, {4, std::min(widest, 4)}, {8, widest}, {3, widest}, {16, widest}};
    for (const auto& c : cases) {
        RopeSolverSettings s;
        s.lanes = static_cast<engine::RopeLanes>(c.asked);
        Solver().SetSettings(s);
        EXPECT_EQ(Solver().LaneWidth(), c.expected) << c.asked;
    }
    EXPECT_EQ(Solver().Settings().lanes, engine::RopeLanes::Auto);  // 16 is no width
}

// A target that is not finite, or so far away that the constraint maths overflows. The rope next to
// the faulty one in the solver's arrays moves exactly as it would without the fault.
TEST(RopeSolver, NonFiniteValuesNeverSpreadAndAreLoggedOncePerRope) {
    auto run = [](float x, std::vector<Vector3>& good, std::size_t& logged) {
        TestEngine t;
        Rig r = MakeRig({0, 5, 0}, {4, 5, 0}, Blueprint(21, 0.25f), "Bad");
        Rig other = MakeRig({4, 5, 0}, {8, 5, 0}, Blueprint(21, 0.25f), "Good");
        r.rope->SetTearingEnabled(false);
        t.Seconds(0.5);
        const Vector3 held = r.rope->ParticlePosition(20);
        r.b->GetTransform().SetPosition({x, 5, 0});
        t.Seconds(1.0);
        for (int i = 0; i < Solver().ParticleCount(); ++i) {
            const Vector3 p = Solver().Position(i), v = Solver().Velocity(i);
            ASSERT_TRUE(std::isfinite(p.x + p.y + p.z + v.x + v.y + v.z)) << i;
        }
        if (std::isnan(x)) {
            EXPECT_EQ(r.rope->ParticlePosition(20), held);  // held at its last valid place
        }
        EXPECT_FALSE(t.Log().Contains("\"Good\""));
        logged = t.Log().Count("non-finite");
        for (int i = 0; i < 21; ++i) good.push_back(other.rope->ParticlePosition(i));
    };
    std::vector<Vector3> reference;
    std::size_t logged = 0;
    run(4.0f, reference, logged);
    EXPECT_EQ(logged, 0u);
    for (float x : {std::numeric_limits<float>::quiet_NaN(), 1e30f}) {
        SCOPED_TRACE(x);
        std::vector<Vector3> good;
        run(x, good, logged);
        EXPECT_EQ(logged, 1u);
        EXPECT_EQ(good, reference);
    }
}

TEST(RopeSolver, RopesComeAndGoAtRunTime) {
    TestEngine t;
    auto tmpl = std::make_shared<engine::CodeTemplate>("Rope", [](SceneObject& root) {
        auto* rope = root.AddComponent<SimulatedRope>(Blueprint(10, 0.2f));
        SceneObject* anchor = SceneObject::Create("Anchor", &root.GetTransform());
        root.AddComponent<RopeAttachment>(rope, &anchor->GetTransform(), RopeEnd::Start);
    });
    std::vector<SimulatedRope*> ropes;
    for (int i = 0; i < 3; ++i) {
        SceneObject* o = engine::Instantiate(*tmpl, Vector3{static_cast<float>(i) * 3.0f, 4, 0},
                                              engine::IdentityRotation());
        ropes.push_back(o->GetComponent<SimulatedRope>());
        t.Frames(5);
    }
    EXPECT_EQ(Solver().RopeCount(), 3);
    EXPECT_EQ(Solver().ParticleCount(), 30);
    engine::Destroy(&ropes[1]->GetObject());
    EXPECT_EQ(Solver().RopeCount(), 2);
    t.Seconds(4.0);
    EXPECT_EQ(Solver().ParticleCount(), 20);  // packed at the next step
    for (SimulatedRope* rope : {ropes[0], ropes[2]}) {
        ASSERT_EQ(rope->ActiveParticleCount(), 10);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(Solver().RopeOfParticle(rope->SolverIndex(i)), rope);
        // Still hanging from its anchor, below it.
        EXPECT_LT(glm::length(rope->ParticlePosition(0) - rope->GetTransform().Position()), 1e-4f);
        EXPECT_LT(rope->ParticlePosition(9).y, 4.0f - 1.5f);
    }
    // Disabled and enabled again, a rope keeps its shape.
    const Vector3 tip = ropes[2]->ParticlePosition(9);
    ropes[2]->SetEnabled(false);
    EXPECT_EQ(ropes[2]->ActiveParticleCount(), 0);
    ropes[2]->SetEnabled(true);
    EXPECT_EQ(ropes[2]->ParticlePosition(9), tip);
}

// Two cables pinned on a floor come to rest and sleep: they stand still to the bit and their contacts
// are reported on, also once the first is destroyed and the second's particles are packed forward.
TEST(RopeSolver, RopesAtRestSleepStillAndReportTheirContacts) {
    TestEngine t;
    SceneObject* floor = SceneObject::Create("Floor");
    floor->GetTransform().SetPosition({2, -0.5f, 0});
    floor->AddComponent<BoxCollider>()->SetSize({20, 1, 20});
    Rig a = MakeRig({0, 0.05f, 0}, {4, 0.05f, 0}, Blueprint(17, 0.25f), "A");
    Rig b = MakeRig({0, 0.05f, 2}, {4, 0.05f, 2}, Blueprint(17, 0.25f), "B");
    std::vector<RopeContact> last;
    auto c = Solver().ContactReport.Subscribe([&](RopeSolver&, const std::vector<RopeContact>& contacts) { last = contacts; });
    t.Seconds(3.0);
    ASSERT_TRUE(a.rope->IsSleeping());
    ASSERT_TRUE(b.rope->IsSleeping());
    EXPECT_EQ(Solver().SleepingRopeCount(), 2);
    auto particles = [](const SimulatedRope& rope) {
        std::vector<Vector3> p;
        for (int i = 0; i < rope.ActiveParticleCount(); ++i) p.push_back(rope.ParticlePosition(i));
        return p;
    };
    auto contactsOf = [&](const SimulatedRope& rope) {
        std::vector<std::pair<int, int>> found;  // particle of the rope, collider
        for (const RopeContact& contact : last) {
            const int particle = Solver().SimplexParticle(contact.simplex);
            if (Solver().RopeOfParticle(particle) == &rope)
                found.emplace_back(particle - rope.SolverIndex(0), contact.collider);
        }
        return found;
    };
    const std::vector<Vector3> resting = particles(*b.rope);
    const auto touching = contactsOf(*b.rope);
    ASSERT_FALSE(touching.empty());
    EXPECT_EQ(touching.front().second, floor->GetComponent<BoxCollider>()->Index());
    t.Seconds(1.0);
    EXPECT_EQ(particles(*b.rope), resting);
    EXPECT_EQ(contactsOf(*b.rope), touching);
    EXPECT_EQ(MaxSpeed(*b.rope), 0.0f);

    engine::Destroy(&a.rope->GetObject());
    t.Frames(2);
    ASSERT_EQ(b.rope->SolverIndex(0), 0);  // packed to the front
    EXPECT_TRUE(b.rope->IsSleeping());
    EXPECT_EQ(particles(*b.rope), resting);
    EXPECT_EQ(contactsOf(*b.rope), touching);
}

// A row of cables asleep on a floor, a ball rolled along the row through each in turn and a crowd of
// bodies moving beside the row: each cable wakes the frame after the ball first reaches it (the ball is
// wider than a cable, so it reaches a cable while starting well to its left), and none wakes before.
TEST(RopeSolver, SleepingCablesInARowWakeOneByOneAsABallReachesThem) {
    TestEngine t;
    SceneObject* floor = SceneObject::Create("Floor");
    floor->GetTransform().SetPosition({20, -0.5f, 0});
    floor->AddComponent<BoxCollider>()->SetSize({70, 1, 30});
    constexpr int kCables = 8;
    std::vector<Rig> cables;
    for (int i = 0; i < kCables; ++i) {
        const float x = 6.0f * static_cast<float>(i);
        cables.push_back(MakeRig({x, 0.05f, -1}, {x, 0.05f, 1}, Blueprint(9, 0.25f)));
    }
    std::vector<SceneObject*> crowd;
    for (int i = 0; i < 12; ++i) {
        SceneObject* o = SceneObject::Create("Walker");
        o->GetTransform().SetPosition({-4.0f + 4.0f * static_cast<float>(i), 0.5f, 8});
        o->AddComponent<SphereCollider>()->SetRadius(0.5f);
        crowd.push_back(o);
    }
    t.Seconds(3.0);
    for (const Rig& c : cables) ASSERT_TRUE(c.rope->IsSleeping());

    SceneObject* ball = SceneObject::Create("Ball");
    ball->AddComponent<SphereCollider>()->SetRadius(0.8f);
    std::vector<int> reachedAt(kCables, -1);
    std::vector<bool> woke(kCables, false);
    int frame = 0;
    for (float x = -3.0f; x < 46.0f; x += 0.05f, ++frame) {
        ball->GetTransform().SetPosition({x, 0.3f, 0});
        for (std::size_t i = 0; i < crowd.size(); ++i)
            crowd[i]->GetTransform().SetPosition(
                {-4.0f + 4.0f * static_cast<float>(i) + 0.5f * static_cast<float>(frame % 7), 0.5f, 8});
        t.Frames(1);
        for (std::size_t i = 0; i < cables.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "cable " << i << ", ball at " << x);
            const float gap = std::abs(x - 6.0f * static_cast<float>(i));
            const bool awake = !cables[i].rope->IsSleeping();
            // Not yet within the ball's radius of its particles (with room for the contact margin).
            if (!woke[i] && gap > 0.8f + 0.3f) {
                EXPECT_FALSE(awake);
            }
            woke[i] = woke[i] || awake;
            if (reachedAt[i] < 0 && gap < 0.8f - 0.2f) reachedAt[i] = frame;
            // The step after the ball got there (a frame may pass without a step).
            if (reachedAt[i] >= 0 && frame == reachedAt[i] + 2) {
                EXPECT_TRUE(woke[i]);
            }
        }
    }
    for (int i = 0; i < kCables; ++i) EXPECT_GE(reachedAt[static_cast<std::size_t>(i)], 0);
}

// A rope hanging between two pins and draped over a block sleeps once it has settled; each disturbance
// wakes it, and it then does what an awake rope would.
TEST(RopeSolver, ASleepingRopeWakesWhenDisturbed) {
    struct Scene {
        Rig rig;
        SceneObject* block;
        float middle;  // height of the middle when it fell asleep
        float rest4, lowest;  // heights of particle 4 when it fell asleep and lowest since
        std::vector<RopeTearInfo> tears;
    };
    struct Case {
        const char* what;
        void (*disturb)(Scene&);
        void (*check)(Scene&);
    };
    const Case cases[] = {
        {"a body dropped on it",
         [](Scene&) {
             SceneObject* ball = SceneObject::Create("Ball");
             ball->GetTransform().SetPosition({1.0f, 6.0f, 0});
             ball->AddComponent<SphereCollider>()->SetRadius(0.3f);
             ball->AddComponent<engine::Rigidbody>();
         },
         [](Scene& s) { EXPECT_LT(s.lowest, s.rest4 - 0.1f); }},
        {"one end moved by its carrier", [](Scene& s) { s.rig.b->GetTransform().SetPosition({3, 6, 1}); },
         [](Scene& s) { EXPECT_LT(glm::length(s.rig.rope->ParticlePosition(20) - Vector3{3, 6, 1}), 1e-4f); }},
        {"both ends let go",
         [](Scene& s) {
             s.rig.start->SetEnabled(false);
             s.rig.end->SetEnabled(false);
         },
         [](Scene& s) { EXPECT_LT(s.rig.rope->ParticlePosition(0).y, 3.5f); }},
        {"the block under it taken away", [](Scene& s) { engine::Destroy(s.block); },
         [](Scene& s) { EXPECT_LT(Middle(*s.rig.rope).y, s.middle - 0.3f); }},
        {"the block under it made taller",
         [](Scene& s) { s.block->GetComponent<BoxCollider>()->SetSize({1, 1.0f, 1}); },
         [](Scene& s) { EXPECT_GT(Middle(*s.rig.rope).y, s.middle + 0.2f); }},
        {"its stretching scale lowered", [](Scene& s) { s.rig.rope->SetStretchingScale(0.8f); },
         [](Scene& s) { EXPECT_LT(s.rig.rope->CurrentLength(), 0.85f * s.rig.rope->RestLength()); }},
        {"an end pulled away until it tears",
         [](Scene& s) {
             for (int f = 0; f < 180; ++f) {
                 s.rig.b->GetTransform().Translate({0.025f, 0, 0});
                 engine::Engine::Require().RunFrames(1);
             }
         },
         [](Scene& s) {
             EXPECT_EQ(s.tears.size(), 1u);
             EXPECT_TRUE(s.rig.rope->IsTorn());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestEngine t;
        Scene s;
        s.block = SceneObject::Create("Block");
        s.block->GetTransform().SetPosition({2, 4, 0});
        s.block->AddComponent<BoxCollider>()->SetSize({1, 0.4f, 1});
        s.rig = MakeRig({0, 5, 0}, {4, 5, 0}, Blueprint(21, 0.25f));
        auto torn = s.rig.rope->Torn.Subscribe([&](SimulatedRope&, const RopeTearInfo& info) { s.tears.push_back(info); });
        t.Seconds(10.0);
        ASSERT_TRUE(s.rig.rope->IsSleeping());
        s.middle = Middle(*s.rig.rope).y;
        EXPECT_NEAR(s.middle, 4.25f, 0.02f);  // on the block's top
        s.rest4 = s.lowest = s.rig.rope->ParticlePosition(4).y;
        c.disturb(s);
        bool woke = false;
        for (int f = 0; f < 90; ++f) {
            t.Frames(1);
            woke = woke || !s.rig.rope->IsSleeping();
            s.lowest = std::min(s.lowest, s.rig.rope->ParticlePosition(4).y);
        }
        EXPECT_TRUE(woke);
        c.check(s);
    }
}

}  // namespace
}  // namespace tf::test
