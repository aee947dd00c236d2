#pragma once
#include "levels/integration_metric.h"
#include "platform/game_api.h"
#include "platform/ui/widgets.h"

namespace tf {

class LevelsHandler;

// The loader scene's starter: counts the game start, then goes on to its level handler's next scene.
class GameLoader : public Component {
public:
    static void Describe(io::TypeBuilder<GameLoader>& t);

protected:
    // Before the first frame: the handler's own start has no say in where the game goes.
    void Start() override;

private:
    Ref<LevelsHandler> _levelsHandler;
    IntegrationMetric _integrationMetric;
};

// The splash screen: fills its bar at 20 units per second and, once the bar reaches 100, resumes the
// last level entered ("splash", else "Level 1"; also "Level 1" when the stored scene is not in the build).
class Splash : public Component {
public:
    static constexpr float FillPerSecond = 20.0f;
    static constexpr float Full = 100.0f;
    static constexpr const char* FirstLevel = "Level 1";

    static void Describe(io::TypeBuilder<Splash>& t);

protected:
    // Before the first frame: a splash without its bar would wait for ever, so it says so.
    void Start() override;
    void Update() override;

private:
    Ref<engine::Slider> spalshLoading;
    // The load is asked for once: an unknown scene is the engine's to report, not ours to retry.
    bool _loadRequested = false;
};

// The frame rate the game runs at, set once right after the first scene has loaded.
class TargetFramerateSetting {
public:
    TargetFramerateSetting() = delete;
    static constexpr int FrameRate = 60;
    static void SetTargetFramerate();
};

}  // namespace tf
