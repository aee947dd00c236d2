#pragma once
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include "app/outputs/timeline.h"
#include "app/run/types.h"
#include "carrying/rope_handler.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/io/loader.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/input.h"
#include "player/player.h"
#include "ropes/rope.h"
#include "support/test_engine.h"

namespace tf::test {

// The component T on the object named `name`, or null.
template <class T>
T* Find(std::string_view name) {
    for (T* c : FindObjectsOfType<T>())
        if (c->GetObject().Name() == name) return c;
    return nullptr;
}

// Walks a figure through physics: every step its rigid body is moved toward the target at `speed`.
class Walker : public Component {
public:
    Vector3 target{0.0f};
    float speed = 6.0f;  // units per second
    bool walking = false;

    void WalkTo(Vector3 to) {
        target = to;
        walking = true;
    }
    bool Arrived() const {
        const Vector3 p = GetTransform().Position();
        return glm::distance(Vector3(p.x, 0.0f, p.z), Vector3(target.x, 0.0f, target.z)) < 0.01f;
    }

protected:
    void FixedUpdate() override {
        auto* body = GetComponent<engine::Rigidbody>();
        if (!walking || !body) return;
        const Vector3 p = body->Position();
        Vector3 d(target.x - p.x, 0.0f, target.z - p.z);
        const float left = glm::length(d);
        const float step = speed * Time::DeltaTime();
        if (left <= step) {
            body->MovePosition(Vector3(target.x, p.y, target.z));
            walking = false;
            return;
        }
        body->MovePosition(p + d / left * step);
    }
};

// Holds the joystick where the test puts it, with the pointer down while it is pushed (or, with `keys`,
// steering keys held instead of the pointer).
class Stick final : public engine::InputSource {
public:
    Vector2 axes{0.0f};
    bool keys = false;
    void Fill(std::int64_t, double, engine::InputState& s) override {
        s.joystick = axes;
        s.pointerHeld = !keys && axes != Vector2(0.0f);
        s.steeringKeys = keys && axes != Vector2(0.0f);
    }
};

// A field from tests/scenes/ with the timeline listening and the log captured.
class SandboxScenario : public ::testing::Test {
protected:
    void Load(const std::string& file) {
        app::RegisterAllTypes();
        e.LoadScene(
            [file] { io::LoadSceneFile(SourceDir() + "/tests/scenes/" + file, SourceDir() + "/assets"); });
        e->Get<app::Timeline>().Scan();
        auto stick = std::make_unique<Stick>();
        _stick = stick.get();
        e->Get<engine::InputSystem>().SetSource(std::move(stick));
    }
    // Steers the player with the joystick (0, 0 lets go).
    void Steer(float horizontal, float vertical) {
        _stick->axes = {horizontal, vertical};
        _stick->keys = false;
    }
    // Steers the player with the keys alone, the pointer never pressed (0, 0 lets go).
    void SteerWithKeys(float horizontal, float vertical) {
        _stick->axes = {horizontal, vertical};
        _stick->keys = true;
    }
    template <class F>
    bool RunUntil(F done, double seconds) {
        return e.RunUntil(std::move(done), seconds);
    }
    Walker& WalkerOn(std::string_view figure) {
        SceneObject& o = Find<RopeHandler>(figure)->GetObject();
        if (auto* w = o.GetComponent<Walker>()) return *w;
        return *o.AddComponent<Walker>();
    }
    // Walks a figure in a straight line and waits until it stands there.
    bool WalkTo(std::string_view figure, Vector3 to, double seconds = 20.0) {
        Walker& w = WalkerOn(figure);
        w.WalkTo(to);
        return RunUntil([&w] { return !w.walking; }, seconds);
    }
    bool Logged(std::string_view fragment) { return e.Log().Contains(fragment); }

    TestEngine e;

private:
    Stick* _stick = nullptr;
};

}  // namespace tf::test
