// Each level's opening as a phone player sees it: no two levels look alike five seconds in, and each
// level's new piece is on the screen or pointed at within its first ten seconds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/desktop/session.h"
#include "app_desktop/window_support.h"
#include "feedback/off_screen_arrow.h"
#include "feedback/tutorial.h"
#include "platform/core/engine.h"

namespace tf::desktop {
namespace {
using namespace test;

// The piece each level brings, by the name of its objects.
struct Level {
    std::string scene;
    std::vector<std::string> pieces;
};
const std::vector<Level> kLevels{
    {"Level 1", {}},
    {"Level 2", {}},
    {"Level 3", {"Tearing Station"}},
    {"Level 4", {"Saw"}},
    {"Level 5", {"Platform Trap", "Spare Cable"}},
    {"Level 6", {"Sinking Wall"}},
    {"Level 7", {"Saw", "Platform Trap", "Spare Cable"}},
    {"Level 8", {"Fence"}},
};

bool Within(const engine::Transform& t, const engine::SceneObject& piece) {
    for (const engine::Transform* p = &t; p; p = p->Parent())
        if (&p->GetObject() == &piece) return true;
    return false;
}

// Whether some object of that name is in the picture, or the hint arrow pointing at it is shown while
// the figure's pointer turns toward it.
bool SeenOrPointedAt(const std::string& name) {
    std::vector<const engine::SceneObject*> pieces;
    for (const engine::Transform* t : FindObjectsOfType<engine::Transform>())
        if (t->GetObject().Name() == name && t->GetObject().ActiveInHierarchy()) pieces.push_back(&t->GetObject());
    for (const engine::SceneObject* piece : pieces)
        if (!OffScreenArrow::IsOffScreen(piece->GetTransform().Position(), 0.15f)) return true;
    const Arrow* current = FindObjectOfType<Arrow>();
    const OffScreenArrow* pointer = FindObjectOfType<OffScreenArrow>();
    if (!current || !pointer) return false;
    for (const engine::SceneObject* piece : pieces)
        if (Within(current->GetTransform(), *piece) &&
            (pointer->IsPointing() || !OffScreenArrow::IsOffScreen(current->GetTransform().Position(), 0.15f)))
            return true;
    return false;
}

TEST(LevelsLook, NoTwoOpeningsLookAlikeAndEachNewPieceIsShownInTheFirstTenSeconds) {
    std::vector<Picture> at5;
    for (const Level& level : kLevels) {
        SCOPED_TRACE(level.scene);
        TempDir data;
        PlaySession s(Options(data, {.scene = level.scene, .seed = 1}));
        engine::Engine::Scope scope(s.Engine());
        std::vector<std::string> missing = level.pieces;
        for (int frame = 1; frame <= 600; ++frame) {
            StepFrames(s, 1);
            std::erase_if(missing, [](const std::string& piece) { return SeenOrPointedAt(piece); });
            if (frame == 300) {
                s.Render();
                at5.push_back(s.ReadPixels());
                Keep(level.scene + "_5s.png", at5.back());
            }
        }
        for (const std::string& piece : missing) ADD_FAILURE() << piece << " is neither seen nor pointed at in 10 s";
    }
    // A pixel differs when a channel moves by more than flat shading's wobble; the interface (bar, buttons)
    // and a neutral building or two may match, the ground may not.
    for (std::size_t a = 0; a < at5.size(); ++a)
        for (std::size_t b = a + 1; b < at5.size(); ++b) {
            const Picture& p = at5[a];
            const Picture& q = at5[b];
            ASSERT_EQ(p.rgba.size(), q.rgba.size());
            int differ = 0;
            for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
                int d = 0;
                for (int c = 0; c < 3; ++c) d += std::abs(int(p.rgba[i + c]) - int(q.rgba[i + c]));
                differ += d > 24 ? 1 : 0;
            }
            const int pixels = p.width * p.height;
            EXPECT_GT(differ, pixels / 4) << kLevels[a].scene << " and " << kLevels[b].scene << " differ in only "
                                          << differ << " of " << pixels << " pixels at 5 s";
        }
}

}  // namespace
}  // namespace tf::desktop
