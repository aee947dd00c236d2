#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/engine.h"

namespace tf::engine {

// The social SDK, our local stand-in: initialisation completes on the frame after it was asked for
// (or fails, when set to), the app can be activated once initialised, and the host can cover and
// uncover the game, which the hide callback hears about.
class SocialSdk : public EngineSystem {
public:
    using InitCallback = std::function<void()>;
    // Told whether the game is shown (true) or covered by the SDK (false).
    using HideCallback = std::function<void(bool gameShown)>;

    bool IsInitialized() const { return _initialized; }
    // Each call's completion runs once, on the next frame; IsInitialized() then tells the outcome.
    // The latest hide callback is the one told about covering.
    void Init(InitCallback onComplete, HideCallback onHide = {});
    // Counted once initialised; before that it is logged and ignored.
    void ActivateApp();
    std::int64_t Activations() const { return _activations; }

    // Makes every later initialisation fail (tests, runs without the SDK).
    void SetFailInitialization(bool fail) { _fail = fail; }
    // The host covering (false) or uncovering (true) the game; the hide callback hears of changes only.
    void SetGameShown(bool shown);
    bool GameShown() const { return _shown; }

    void AfterRoutines(float dt) override;

private:
    struct Pending {
        std::int64_t frame;  // the frame it was asked for in
        InitCallback onComplete;
    };
    std::vector<Pending> _pending;
    HideCallback _onHide;
    std::int64_t _activations = 0;
    bool _initialized = false, _fail = false, _shown = true;
};

}  // namespace tf::engine
