/*
 * Loads a small inline scene into a test engine and checks, frame by frame, where swinging and
 * spinning pieces end up and how a locked object turns towards the camera. The fixture loads the
 * scene before each test, and tests look transforms up by name and read them live. A pose is valid
 * only after the engine has stepped, so a test moves the camera or the object first, runs frames,
 * and then compares the pose with a value worked out from engine time or from the camera's place.
 */
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "app/run/types.h"
#include "platform/game_api.h"
#include "platform/io/loader.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

// Movers under pivots away from the origin, placed elsewhere by the scene (which they ignore), and a
// camera; all found by name.
constexpr const char* kScene = R"({"objects": [
  {"id": "pivot", "name": "Pivot", "position": [5, 1, 0]},
  {"id": "spin", "name": "Spin", "parent": "pivot", "position": [2, 2, 2], "components": [
    {"type": "Shifting", "_rotationSpeed": 90}]},
  {"id": "still", "name": "Still", "parent": "pivot", "position": [0, 0, 3], "rotation": [0, 0, 30], "components": [
    {"type": "Shifting", "_xDistance": 2, "_xSpeed": 1.5, "_yDistance": 1, "_ySpeed": 3, "_zDistance": 0.5, "_zSpeed": 0.5}]},
  {"id": "twin", "name": "Twin", "parent": "pivot", "position": [9, 9, 9], "rotation": [0, 0, 30], "components": [
    {"type": "Shifting", "_xDistance": 2, "_xSpeed": 1.5, "_yDistance": 1, "_ySpeed": 3, "_zDistance": 0.5, "_zSpeed": 0.5}]},
  {"id": "camera", "name": "Camera", "position": [0, 10, -10], "components": [{"type": "Camera"}]},
  {"id": "label", "name": "Label", "position": [3, 0, 4], "rotation": [0, 0, 45], "components": [{"type": "RotationLocker"}]}
]})";

class Movers : public ::testing::Test {
protected:
    void SetUp() override {
        app::RegisterAllTypes();
        // Types are registered first because the scene names its components by type string.
        e.LoadScene([] { io::LoadSceneText(kScene, "movers.json", SourceDir() + "/assets"); });
    }
    // Tries a root's own name before asking that root's transform for the name, root by root, so
    // the first match wins. The reference points into the active scene and must not be kept across
    // a load.
    static Transform& Find(std::string_view name) {
        for (const auto& root : SceneManager::ActiveScene().Roots()) {
            if (root->Name() == name) return root->GetTransform();
            if (Transform* t = root->GetTransform().Find(name)) return *t;
        }
        // A reference cannot say "not found", so a wrong name throws, which the test framework
        // reports as a failure of that test.
        throw std::runtime_error("no object " + std::string(name));
    }
    TestEngine e;
};

TEST_F(Movers, WithoutAmplitudesAPieceSitsAtItsParentsOriginAndOnlySpins) {
    e.Frames(1);
    Transform& spin = Find("Spin");
    EXPECT_EQ(spin.LocalPosition(), Vector3(0.0f));
    const float first = spin.LocalEulerAngles().z;
    // One frame lasts 1/60 s, so 90 degrees a second gives 1.5 degrees.
    EXPECT_NEAR(first, 90.0f / 60.0f, 1e-3f);
    e.Frames(29);
    // Thirty frames in all make half a second: 30 * 1.5 = 45 degrees.
    EXPECT_NEAR(spin.LocalEulerAngles().z, 45.0f, 1e-2f);
    EXPECT_EQ(spin.LocalPosition(), Vector3(0.0f));
}

TEST_F(Movers, APieceSwingsOnSineWavesOfEngineTimeAndPiecesAlikeMoveInStep) {
    // Six passes of 17 frames cover 102 frames, or 1.7 s. In that time the y wave at speed 3 runs
    // through 5.1 radians, past both its crest and its trough, while the z wave at 0.5 covers just
    // 0.85.
    for (int frame = 0; frame < 90; frame += 17) {
        e.Frames(17);
        // The clock is read after the frames, so it matches the time the last one used. Each axis
        // is distance * sin(speed * t): at t = 0.5, x would be 2 * sin(0.75), about 1.36.
        const double t = e->Now();
        const Vector3 expected(2.0f * static_cast<float>(std::sin(1.5 * t)), 1.0f * static_cast<float>(std::sin(3.0 * t)),
                               0.5f * static_cast<float>(std::sin(0.5 * t)));
        const Transform& still = Find("Still");
        EXPECT_NEAR(still.LocalPosition().x, expected.x, 1e-5f);
        EXPECT_NEAR(still.LocalPosition().y, expected.y, 1e-5f);
        EXPECT_NEAR(still.LocalPosition().z, expected.z, 1e-5f);
        // Exact equality: the scene puts the two at different places, so a start position leaking
        // into the motion would show here.
        EXPECT_EQ(Find("Twin").LocalPosition(), still.LocalPosition());
        EXPECT_NEAR(still.LocalEulerAngles().z, 30.0f, 1e-3f) << "no rotation speed, no spin";
    }
}

TEST_F(Movers, ALockedObjectFacesTheCameraWithoutRoll) {
    const Vector3 cameras[] = {{0, 10, -10}, {3, 0, 20}, {-7, -4, 4}, {3, 12, 4.5f}};
    Transform& label = Find("Label");
    Transform& camera = Find("Camera");
    for (const Vector3& at : cameras) {
        camera.SetPosition(at);
        e.Frames(1);
        const Vector3 toCamera = glm::normalize(at - label.Position());
        const Vector3 euler = label.EulerAnglesWorld();
        // A tiny negative roll reads as almost 360, so the distance to the nearer end is taken:
        // 359.9995 counts as 0.0005.
        EXPECT_NEAR(std::min(euler.z, 360.0f - euler.z), 0.0f, 1e-3f) << at.x << "," << at.y << "," << at.z;
        // A dot product of 0.9999 allows the facing to be about 0.8 degrees off.
        EXPECT_NEAR(glm::dot(label.Forward(), toCamera), 1.0f, 1e-4f);
    }
    // With the camera standing, whatever else turns it away or moves it is made good on the next frame.
    const std::function<void()> disturbances[] = {
        [&] { label.SetPosition({-5, 2, 1}); },
        [&] { label.SetRotation(engine::IdentityRotation()); },
        [&] { label.SetPositionAndRotation({1, -3, 8}, engine::Euler({10, 20, 30})); },
    };
    for (const auto& disturb : disturbances) {
        // These frames pass with nothing moving, so a turn that is skipped while the camera stands
        // still would leave the coming disturbance uncorrected.
        e.Frames(2);
        disturb();
        e.Frames(1);
        const Vector3 toCamera = glm::normalize(camera.Position() - label.Position());
        EXPECT_NEAR(glm::dot(label.Forward(), toCamera), 1.0f, 1e-4f);
    }
}

// The turn is the engine's own: its Euler angles of the look rotation, roll dropped, bit for bit, at
// the pole (straight above and below), just off it, on the object itself and far away.
TEST_F(Movers, ALockedObjectTurnsExactlyAsTheEnginesEulerAnglesWithoutRoll) {
    Transform& label = Find("Label");
    Transform& camera = Find("Camera");
    const Vector3 cameras[] = {{0, 10, -10}, {3, 10, 4},     {3, -5, 4},      {3, 0, 4},       {3.00001f, 50, 4},
                               {3, 50, 4.0005f}, {-7, -4, 4}, {1e6f, 1, 0},    {3, 0, -1e-7f},  {2.9999f, -1e3f, 4}};
    for (const Vector3& at : cameras) {
        camera.SetPosition(at);
        e.Frames(1);
        const Vector3 angles = engine::EulerAngles(engine::LookRotation(at - label.Position()));
        // The order of steps matters for a bitwise match: angles first, roll set to zero, back to
        // a quaternion, then normalized.
        const Quaternion expected = glm::normalize(engine::Euler(angles.x, angles.y, 0.0f));
        // Stricter than comparing directions: a quaternion and its negation turn an object alike
        // but differ in their bits.
        EXPECT_TRUE(engine::SameBits(label.Rotation(), expected)) << at.x << "," << at.y << "," << at.z;
    }
}

}  // namespace
}  // namespace tf::test
