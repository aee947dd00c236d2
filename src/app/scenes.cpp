#include "app/scenes.h"

#include "platform/core/core.h"

namespace tf::app {
namespace {
using namespace tf::engine;

// Until levels load from files: a turntable that logs each full turn, so a run shows time passing.
class Turntable final : public Component {
protected:
    void Update() override {
        _angle += 90.0f * Time::DeltaTime();
        if (_angle >= 360.0f) {
            _angle -= 360.0f;
            ++_turns;
            Log::Info("turntable completed turn {}", _turns);
        }
        GetTransform().SetLocalEulerAngles({0.0f, _angle, 0.0f});
    }

private:
    float _angle = 0.0f;
    int _turns = 0;
};
}  // namespace

std::vector<SceneEntry> BuildList() {
    return {SceneEntry{"Bootstrap", [] { SceneObject::Create("Turntable")->AddComponent<Turntable>(); }}};
}

}  // namespace tf::app
