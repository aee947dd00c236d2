#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/replay/state.h"
#include "platform/core/core.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {
using engine::SceneObject;
using engine::Vector3;

// Each node's bytes per aspect, concatenated over its entries.
std::map<std::pair<std::uint32_t, Aspect>, std::vector<unsigned char>> BytesOf(const GameState& s) {
    std::map<std::pair<std::uint32_t, Aspect>, std::vector<unsigned char>> out;
    for (const GameState::Entry& e : s.Entries()) {
        const auto b = s.Bytes(e);
        auto& v = out[{e.node, e.aspect}];
        v.insert(v.end(), b.begin(), b.end());
    }
    return out;
}

Vector3 VectorOf(const std::vector<unsigned char>& bytes) {
    float v[3];
    EXPECT_EQ(bytes.size(), sizeof v);
    std::memcpy(v, bytes.data(), sizeof v);
    return {v[0], v[1], v[2]};
}

// Depth first in child order, the parent's node before its children, same-named siblings counted (the
// scene's roots among themselves), the engine as node 0.
TEST(GameState, NodesAreDepthFirstWithTheirParentsAndOrdinals) {
    test::TestEngine e;
    e.LoadScene([] {
        SceneObject* a = SceneObject::Create("A");
        SceneObject::Create("C", &a->GetTransform());
        SceneObject::Create("D", &a->GetTransform());
        SceneObject::Create("C", &a->GetTransform());
        SceneObject::Create("A");
        SceneObject::Create("B");
    });
    GameState s;
    s.Visit(*e);
    std::vector<std::string> seen;
    for (const GameState::Node& n : s.Nodes()) {
        if (!n.object) {
            seen.push_back("(engine)");
            continue;
        }
        const std::string parent = n.parent == GameState::kNone ? "-" : s.Nodes()[n.parent].object->Name();
        seen.push_back(n.object->Name() + "#" + std::to_string(n.ordinal) + " in " + parent);
    }
    EXPECT_THAT(seen, testing::ElementsAre("(engine)", "A#1 in -", "C#1 in A", "D#1 in A", "C#2 in A", "A#2 in -",
                                           "B#1 in -"));
}

// The frame hash takes world poses, the per-object digests poses relative to the parent: a parent that
// moves changes its children's world positions only.
TEST(GameState, AMovedParentChangesItsChildsWorldPoseNotItsOwnPose) {
    test::TestEngine e;
    SceneObject* parent = nullptr;
    e.LoadScene([&] {
        parent = SceneObject::Create("Parent");
        SceneObject::Create("Child", &parent->GetTransform())->GetTransform().SetLocalPosition({1, 0, 0});
    });
    GameState before, after;
    before.Visit(*e);
    parent->GetTransform().SetLocalPosition({0, 5, 0});
    after.Visit(*e);
    const auto b = BytesOf(before), a = BytesOf(after);
    const std::uint32_t child = 2;
    ASSERT_EQ(after.Nodes()[child].object->Name(), "Child");
    EXPECT_EQ(VectorOf(a.at({child, Aspect::kWorldPosition})), Vector3(1, 5, 0));
    EXPECT_EQ(a.at({child, Aspect::kPosition}), b.at({child, Aspect::kPosition}));
    EXPECT_NE(a.at({1, Aspect::kPosition}), b.at({1, Aspect::kPosition}));
    EXPECT_NE(after.FrameHash(), before.FrameHash());
    EXPECT_NE(after.PlayHash(), before.PlayHash());
    EXPECT_FALSE(InFrameHash(Aspect::kPosition));
    EXPECT_TRUE(InFrameHash(Aspect::kWorldPosition));

    // The engine's own aspects move the frame hash, not what the match shows.
    GameState later;
    e.Frames(1);
    later.Visit(*e);
    EXPECT_NE(later.FrameHash(), after.FrameHash());
    EXPECT_EQ(later.PlayHash(), after.PlayHash());
}

}  // namespace
}  // namespace tf::app
