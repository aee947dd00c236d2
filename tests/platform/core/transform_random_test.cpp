/*
 * Checks the engine's spatial math and its random numbers. The transform tests compare world and
 * local poses in a small tree whose parent is moved, turned and scaled, so a step left out or
 * taken in the wrong order changes the result. The rotation tests pin the order of Euler turns,
 * the way back to angles and the look direction. The random tests check that a seed fixes the
 * sequence and that results keep to their bounds, mostly by drawing many values.
 */
#include <climits>
#include <set>

#include <gmock/gmock.h>

#include "platform/core/core.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

using engine::Quaternion;
using engine::SceneObject;
using engine::Transform;
using engine::Vector3;

// Compares each component on its own, so a failure names the axis that is off.
void ExpectNear(const Vector3& a, const Vector3& b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
// Same rotation (q and -q are one rotation).
// The tolerance is about what acos of a float dot product can resolve.
void ExpectSameRotation(const Quaternion& a, const Quaternion& b) { EXPECT_LT(engine::AngleBetween(a, b), 0.1f); }

// The parent sits at x = 10, turned 90 degrees about y and scaled by 2; the child is one unit
// along its local z with the same turn again. The third object stays at the root with its default
// pose until a test moves it.
struct Tree {
    TestEngine t;
    Transform *parent = nullptr, *child = nullptr, *other = nullptr;
    Tree() {
        t.LoadScene([this] {
            parent = &SceneObject::Create("Parent")->GetTransform();
            child = &SceneObject::Create("Child", parent)->GetTransform();
            other = &SceneObject::Create("Other")->GetTransform();
        });
        parent->SetLocalPosition({10, 0, 0});
        parent->SetLocalRotation(engine::Euler(0, 90, 0));
        parent->SetLocalScale({2, 2, 2});
        child->SetLocalPosition({0, 0, 1});
        child->SetLocalRotation(engine::Euler(0, 90, 0));
    }
};

TEST(Transform, WorldPoseThroughParentsWithRotationAndScale) {
    Tree s;
    // The child's local +z, turned by the parent's 90 degrees about y onto +x, scaled by 2.
    ExpectNear(s.child->Position(), {12, 0, 0});
    // The turns add up about the same axis: 90 from the parent and 90 from the child make 180, so
    // forward points along -z.
    ExpectSameRotation(s.child->Rotation(), engine::Euler(0, 180, 0));
    ExpectNear(s.child->Forward(), {0, 0, -1});
    ExpectNear(s.child->LossyScale(), {2, 2, 2});
    ExpectNear(s.parent->TransformPoint({0, 0, 1}), {12, 0, 0});
    ExpectNear(s.parent->InverseTransformPoint({12, 0, 0}), {0, 0, 1});
    // Moving the parent moves the child; setting a world pose writes the right local one.
    const auto before = s.child->ChangeVersion();
    s.parent->SetPosition({0, 5, 0});
    // The version changes although only the parent was touched, so it can serve to notice a new
    // world pose.
    EXPECT_NE(s.child->ChangeVersion(), before);
    ExpectNear(s.child->Position(), {2, 5, 0});
    s.child->SetPosition({0, 5, 4});
    // Seen from the parent at (0, 5, 0) the target is 4 units along world z. Undoing the parent's
    // turn makes that -4 along local x, and undoing the scale of 2 makes it -2.
    ExpectNear(s.child->LocalPosition(), {-2, 0, 0});
    s.child->SetRotation(engine::IdentityRotation());
    ExpectSameRotation(s.child->LocalRotation(), engine::Euler(0, -90, 0));
}

// Keeping the world pose means rewriting the local one; with a parent scale of 2 the local scale
// has to become 0.5 for LossyScale to stay 1. Keeping the local pose moves the object instead: (1,
// 2, 3) is scaled to (2, 4, 6), turned to (6, 4, -2) and shifted to (16, 4, -2).
TEST(Transform, SetParentKeepsTheWorldPoseOrTheLocalOne) {
    for (bool worldStays : {true, false}) {
        SCOPED_TRACE(worldStays);
        Tree s;
        s.other->SetLocalPosition({1, 2, 3});
        s.other->SetLocalRotation(engine::Euler(0, 45, 0));
        EXPECT_TRUE(s.other->SetParent(s.parent, worldStays));
        EXPECT_EQ(s.other->Parent(), s.parent);
        if (worldStays) {
            ExpectNear(s.other->Position(), {1, 2, 3});
            ExpectSameRotation(s.other->Rotation(), engine::Euler(0, 45, 0));
            ExpectNear(s.other->LossyScale(), {1, 1, 1});
        } else {
            ExpectNear(s.other->LocalPosition(), {1, 2, 3});
            ExpectNear(s.other->Position(), s.parent->TransformPoint({1, 2, 3}));
        }
        // Back to the roots.
        const Vector3 world = s.other->Position();
        EXPECT_TRUE(s.other->SetParent(nullptr, true));
        EXPECT_EQ(s.other->Parent(), nullptr);
        ExpectNear(s.other->Position(), world);
    }
}

// An object may go neither under itself nor under its own child; a refused call returns false and
// leaves the parent as it was. Activity follows the hierarchy: other becomes inactive under an
// inactive parent and active again once it leaves.
TEST(Transform, SetParentRefusesCyclesAndFollowsActivity) {
    Tree s;
    for (Transform* bad : {s.parent, s.child}) {
        EXPECT_FALSE(s.parent->SetParent(bad));
        EXPECT_EQ(s.parent->Parent(), nullptr);
    }
    EXPECT_TRUE(s.t.Log().Contains("would contain itself"));
    s.parent->GetObject().SetActive(false);
    s.other->SetParent(s.parent);
    EXPECT_FALSE(s.other->GetObject().ActiveInHierarchy());
    s.other->SetParent(nullptr);
    EXPECT_TRUE(s.other->GetObject().ActiveInHierarchy());
    EXPECT_EQ(s.parent->Find("Child"), s.child);
    EXPECT_EQ(s.child->Root(), s.parent);
}

TEST(Transform, EulerTurnsZThenXThenY) {
    // Euler(0,90,0) turns forward onto right.
    ExpectNear(engine::Euler(0, 90, 0) * engine::Vec3::Forward, engine::Vec3::Right);
    // A positive turn about x tips forward downwards.
    ExpectNear(engine::Euler(90, 0, 0) * engine::Vec3::Forward, {0, -1, 0});
    ExpectNear(engine::Euler(0, 0, 90) * engine::Vec3::Right, engine::Vec3::Up);
    // z first, then x, then y.
    const Quaternion composed = engine::Euler(0, 30, 0) * engine::Euler(20, 0, 0) * engine::Euler(0, 0, 10);
    ExpectSameRotation(engine::Euler(20, 30, 10), composed);
}

TEST(Transform, EulerRoundTrip) {
    const Vector3 cases[] = {{0, 0, 0},     {10, 20, 30},  {0, 90, 0},   {45, 0, 0},    {0, 0, 45},
                             {350, 10, 5},  {30, 200, 80}, {80, 300, 10}, {270, 45, 0}, {0, 359, 0}};
    for (const Vector3& e : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<float>{e.x, e.y, e.z}));
        // Several sets of angles can describe one rotation, so the result is compared as a
        // rotation first. The angles must lie from 0 up to, but not including, 360.
        const Vector3 back = engine::EulerAngles(engine::Euler(e));
        ExpectSameRotation(engine::Euler(back), engine::Euler(e));
        for (float v : {back.x, back.y, back.z}) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LT(v, 360.0f);
        }
        if (e.x < 89.0f || e.x > 271.0f) ExpectNear(back, e, 2e-3f);  // away from gimbal lock: the same angles
    }
    // Gimbal lock: the whole turn goes into y, still the same rotation.
    const Vector3 locked = engine::EulerAngles(engine::Euler(90, 30, 20));
    ExpectSameRotation(engine::Euler(locked), engine::Euler(90, 30, 20));
    EXPECT_NEAR(locked.z, 0.0f, 1e-3f);
}

// The forward vectors need not have unit length, and two of them are parallel to the up vector,
// where up gives no direction to follow.
TEST(Transform, LookRotation) {
    struct Case {
        Vector3 forward, up;
    };
    for (const Case c : {Case{{1, 0, 0}, {0, 1, 0}}, Case{{0, 0, -3}, {0, 1, 0}}, Case{{1, 1, 0}, {0, 1, 0}},
                         Case{{0, 1, 0}, {0, 1, 0}}, Case{{0, -2, 0}, {0, 1, 0}}, Case{{1, 0, 1}, {1, 0, 0}}}) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<float>{c.forward.x, c.forward.y, c.forward.z}));
        const Quaternion q = engine::LookRotation(c.forward, c.up);
        ExpectNear(q * engine::Vec3::Forward, glm::normalize(c.forward));
        const Vector3 up = q * engine::Vec3::Up;
        EXPECT_NEAR(glm::dot(up, glm::normalize(c.forward)), 0.0f, 1e-4f);
        // Up as close to the asked one as the forward allows.
        const Vector3 wanted = c.up - glm::dot(c.up, glm::normalize(c.forward)) * glm::normalize(c.forward);
        // For forward (1, 1, 0) and up (0, 1, 0) the part of up across forward is (-0.5, 0.5, 0).
        // When the two are parallel nothing is left to normalize, so the comparison is skipped;
        // the tests above still apply.
        if (glm::length(wanted) > 1e-3f) ExpectNear(up, glm::normalize(wanted));
    }
    // A zero vector has no direction and gives the identity rotation.
    ExpectSameRotation(engine::LookRotation({0, 0, 0}), engine::IdentityRotation());
    TestEngine t;
    t.LoadScene([] {});
    Transform& tr = SceneObject::Create("Eye")->GetTransform();
    tr.SetPosition({1, 0, 1});
    // LookAt takes a point, not a direction: from (1, 0, 1) to (1, 0, 5) is 4 units along z.
    tr.LookAt({1, 0, 5});
    ExpectNear(tr.Forward(), {0, 0, 1});
}

TEST(Random, EqualSeedsGiveEqualSequences) {
    // Every sequence gets an engine of its own, built with the seed and gone before the next is
    // drawn. Whole and fractional draws alternate, so both share the one sequence.
    auto draw = [](std::uint64_t seed) {
        TestEngine t(seed);
        std::vector<float> out;
        for (int i = 0; i < 50; ++i) {
            out.push_back(static_cast<float>(engine::Random::Range(0, 1000)));
            out.push_back(engine::Random::Range(-1.0f, 1.0f));
        }
        return out;
    };
    EXPECT_EQ(draw(7), draw(7));
    EXPECT_NE(draw(7), draw(8));
    // Pinned so that a change of generator or mapping is noticed: replays depend on it.
    engine::RandomSource r(7);
    // The order of these draws matters: each moves the generator on, so one added or removed here
    // changes the values that follow.
    EXPECT_EQ(r.NextU32(), 1801096769u);
    EXPECT_EQ(r.NextU32(), 1554325924u);
    EXPECT_EQ(r.Range(0, 1000), 696);
    EXPECT_FLOAT_EQ(r.Range(0.0f, 1.0f), 0.835624695f);
}

TEST(Random, IntRangeNeverReturnsItsUpperBound) {
    struct Case {
        int min, max;
    };
    // The range from INT_MIN to INT_MAX holds more values than an int can count, and the one
    // ending at INT_MAX tries the upper edge.
    for (const Case c : {Case{0, 1}, Case{0, 2}, Case{-3, 3}, Case{5, 6}, Case{INT_MIN, INT_MAX},
                         Case{INT_MAX - 2, INT_MAX}, Case{0, 1 << 30}}) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<int>{c.min, c.max}));
        engine::RandomSource r(3);
        std::set<int> seen;
        for (int i = 0; i < 4000; ++i) {
            const int v = r.Range(c.min, c.max);
            ASSERT_GE(v, c.min);
            ASSERT_LT(v, c.max);
            seen.insert(v);
        }
        // Widened before subtracting, because the largest case would overflow an int. Inside the
        // branch the plain int difference is at most 6.
        if (static_cast<long long>(c.max) - c.min <= 6) {
            EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.max - c.min));  // every value comes out
        }
    }
    engine::RandomSource r(3);
    // An empty or reversed range is no error and returns min.
    EXPECT_EQ(r.Range(4, 4), 4);  // empty: min
    EXPECT_EQ(r.Range(4, -2), 4);
}

TEST(Random, FloatRangeStaysInside) {
    struct Case {
        float min, max;
    };
    // Unlike the int version, the upper bound is allowed here and reversed bounds are accepted.
    // The cases include two neighbouring floats with nothing in between, and a span of 6.8e38,
    // which does not fit in a float.
    for (const Case c : {Case{0, 1}, Case{-1, 1}, Case{2, 2}, Case{5, -5}, Case{1.0f, std::nextafter(1.0f, 2.0f)},
                         Case{-3.4e38f, 3.4e38f}, Case{1e-30f, 2e-30f}}) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<float>{c.min, c.max}));
        engine::RandomSource r(11);
        const float lo = std::min(c.min, c.max), hi = std::max(c.min, c.max);
        // Each starts at the opposite end, so the first draw replaces both.
        float least = hi, most = lo;
        for (int i = 0; i < 20000; ++i) {
            const float v = r.Range(c.min, c.max);
            // Written as one condition so that a NaN, which fails every comparison, fails the test
            // as well.
            ASSERT_TRUE(v >= lo && v <= hi) << v;
            least = std::min(least, v);
            most = std::max(most, v);
        }
        if (c.min == 0 && c.max == 1) {
            // Of 20000 even draws about 20 should fall below 0.001 and as many above 0.999, so a
            // range that is not fully used shows up.
            EXPECT_LT(least, 0.001f);  // covers the range
            EXPECT_GT(most, 0.999f);
        }
    }
}

}  // namespace
}  // namespace tf::test
