/*
 * Checks when the pointer at the figure shows and which way it faces, for several screen sizes and
 * sets of visible tutorial arrows. Each case loads the same scene file into a new engine, sets the
 * screen size, switches its arrows on and runs two frames before comparing. A zero direction in
 * the table means that the pointer must not show.
 */
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "app/run/types.h"
#include "feedback/off_screen_arrow.h"
#include "platform/io/loader.h"
#include "platform/ui/input.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

// Goes through the scene's roots because the arrows are still inactive when they are looked up.
// The scene keeps ownership of the object returned.
SceneObject* Root(std::string_view name) {
    for (const auto& root : SceneManager::ActiveScene().Roots())
        if (root->Name() == name) return root.get();
    return nullptr;
}

TEST(OffScreenArrow, PointsFromTheFigureAtTheFirstShownArrowOnlyWhileItIsOffTheScreen) {
    // The width decides the East cases: the same arrow is off the screen at 1080 across and in
    // view at 1920.
    const Vector2 phone{1080, 1920}, desktop{1920, 1080};
    const struct {
        const char* name;
        Vector2 screen;
        std::vector<const char*> shown;  // tutorial arrows shown
        Vector3 way;                     // zero: no pointer
    } cases[] = {
        {"no arrow shown", phone, {}, {0, 0, 0}},
        {"ahead, in view", phone, {"Ahead"}, {0, 0, 0}},
        {"east, off a phone's narrow screen", phone, {"East"}, {1, 0, 0}},
        {"east, in view on a wide screen", desktop, {"East"}, {0, 0, 0}},
        {"far east, off a wide screen too", desktop, {"Far East"}, {1, 0, 0}},
        {"behind the camera", desktop, {"Behind"}, {0, 0, -1}},
        {"the first shown counts: ahead before east", phone, {"Ahead", "East"}, {0, 0, 0}},
        {"the first shown counts: east before behind", phone, {"East", "Behind"}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        app::RegisterAllTypes();
        e.LoadScene(
            [] { io::LoadSceneFile(SourceDir() + "/tests/scenes/off_screen_arrow.json", SourceDir() + "/assets"); });
        // Set before the frames run, so that they work with the size of this case.
        engine::Screen::SetSize(c.screen);
        for (const char* name : c.shown) {
            SceneObject* arrow = Root(name);
            ASSERT_NE(arrow, nullptr) << name;
            arrow->SetActive(true);
        }
        e.Frames(2);  // the rig and the camera in place, then the pointer
        auto* pointer = FindObjectOfType<OffScreenArrow>();
        ASSERT_NE(pointer, nullptr);
        const bool pointing = c.way != Vector3(0.0f);
        EXPECT_EQ(pointer->IsPointing(), pointing);
        if (!pointing) continue;
        const Transform& t = pointer->GetTransform();
        // The figure stands at the origin and the pointer 1.6 units from it: for East at (1.6, 0,
        // 0), facing (1, 0, 0).
        EXPECT_LT(glm::distance(t.Position(), c.way * 1.6f), 1e-4f);
        EXPECT_LT(glm::distance(t.Forward(), c.way), 1e-4f);
        // And the arrow it points at is indeed off the screen, the one in view not.
        EXPECT_TRUE(OffScreenArrow::IsOffScreen(Root(c.shown.front())->GetTransform().Position(), 0.15f));
        EXPECT_FALSE(OffScreenArrow::IsOffScreen(Vector3(0.0f), 0.15f));  // the figure itself
    }
}

}  // namespace
}  // namespace tf::test
