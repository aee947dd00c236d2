// Hierarchies deeper than the call stack: one chain of objects, each the parent of the next.
#include <gmock/gmock.h>

#include "platform/core/core.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

using engine::Ref;
using engine::SceneObject;

// A walk that called itself once for each level would nest this many calls. World x sums up to the
// same number, which a float still holds exactly, so the position check can use plain equality.
constexpr int kDepth = 50000;

// Writes its place in the chain into the journal of each hook.
struct Link : engine::Component {
    int index = 0;
    std::vector<int>* awoken = nullptr;
    std::vector<int>* disabled = nullptr;
    std::vector<int>* destroyed = nullptr;
    void Awake() override { awoken->push_back(index); }
    void OnDisable() override { disabled->push_back(index); }
    void OnDestroy() override { destroyed->push_back(index); }
};

// The size is checked first, so a short journal is never read past its end and a hook that ran
// twice for some link fails as well.
bool InOrder(const std::vector<int>& v) {
    if (v.size() != static_cast<std::size_t>(kDepth)) return false;
    for (int i = 0; i < kDepth; ++i)
        if (v[static_cast<std::size_t>(i)] != i) return false;
    return true;
}

TEST(DeepHierarchy, AChainOfFiftyThousandWakesDeactivatesAndGoesInDepthFirstOrder) {
    // Declared before the engine so that they outlive it, since the links write here through raw
    // pointers.
    std::vector<int> awoken, disabled, destroyed;
    TestEngine t;
    SceneObject* root = nullptr;
    SceneObject* deepest = nullptr;
    t.LoadScene([&] {
        engine::Transform* parent = nullptr;
        for (int i = 0; i < kDepth; ++i) {
            SceneObject* o = SceneObject::Create("L", parent);
            o->GetTransform().SetLocalPosition({1.0f, 0.0f, 0.0f});
            auto* link = o->AddComponent<Link>();
            // AddComponent has not run Awake yet: the scene wakes only after this lambda has built
            // the whole chain, so index and journals are set in time.
            link->index = i;
            link->awoken = &awoken;
            link->disabled = &disabled;
            link->destroyed = &destroyed;
            parent = &o->GetTransform();
            if (!root) root = o;
            deepest = o;
        }
    });
    EXPECT_TRUE(InOrder(awoken));
    EXPECT_EQ(deepest->GetTransform().Position().x, static_cast<float>(kDepth));
    EXPECT_EQ(deepest->GetTransform().LossyScale().x, 1.0f);
    EXPECT_EQ(engine::FindObjectsOfType<Link>().size(), static_cast<std::size_t>(kDepth));
    t.Frames(1);

    root->SetActive(false);
    EXPECT_TRUE(InOrder(disabled));
    EXPECT_TRUE(engine::FindObjectsOfType<Link>().empty());
    root->SetActive(true);
    EXPECT_EQ(engine::FindObjectsOfType<Link>().size(), static_cast<std::size_t>(kDepth));
    root->GetTransform().SetLocalPosition({0.0f, 1.0f, 0.0f});  // dirties the whole chain
    // Only the root moved, so the deepest link gets y = 1 through all of its ancestors.
    EXPECT_EQ(deepest->GetTransform().Position().y, 1.0f);

    // Deactivation has filled this journal once; without the clear, the size after Destroy would
    // be 100000.
    disabled.clear();
    Ref<SceneObject> last = deepest;
    engine::Destroy(root);
    EXPECT_TRUE(InOrder(disabled));
    EXPECT_TRUE(InOrder(destroyed));
    EXPECT_FALSE(last);
    t.Frames(1);  // the memory goes here, one object after the other
    EXPECT_EQ(t->ComponentCount(), 0u);
}

}  // namespace
}  // namespace tf::test
