/*
 * Queues each initialisation request with the frame it came in and completes it from AfterRoutines
 * once the frame count has moved on, so no completion runs inside Init itself. Exceptions from
 * game callbacks are logged here and go no further.
 */
#include "platform/services/social.h"

#include <exception>

namespace tf::engine {

void SocialSdk::Init(InitCallback onComplete, HideCallback onHide) {
    const Engine* e = Engine::Current();
    _pending.push_back({e ? e->FrameCount() : 0, std::move(onComplete)});
    if (onHide) _onHide = std::move(onHide);
}

void SocialSdk::ActivateApp() {
    if (!_initialized) {
        Log::Warning("social SDK: app activated before the SDK was initialised; ignored");
        return;
    }
    ++_activations;
}

void SocialSdk::SetGameShown(bool shown) {
    if (shown == _shown) return;
    // Stored before the callback runs, so GameShown() already agrees with what it is told.
    _shown = shown;
    if (!_onHide) return;
    try {
        _onHide(shown);
    } catch (const std::exception& ex) {
        Log::Error("social SDK: hide callback failed: {}", ex.what());
    } catch (...) {
        Log::Error("social SDK: hide callback failed");
    }
}

void SocialSdk::AfterRoutines(float) {
    if (_pending.empty()) return;
    const std::int64_t frame = Engine::Require().FrameCount();
    std::vector<Pending> due, later;
    // A request made in frame 7 waits while the count is 7 and is due at 8.
    for (Pending& p : _pending) (p.frame < frame ? due : later).push_back(std::move(p));
    _pending = std::move(later);
    if (due.empty()) return;
    // Set before the completions, which read IsInitialized() for the outcome; a failure leaves an
    // earlier success standing.
    if (!_fail) _initialized = true;
    // A completion may ask again; that request lands in _pending for the frame after.
    for (Pending& p : due) {
        if (!p.onComplete) continue;
        try {
            p.onComplete();
        } catch (const std::exception& ex) {
            Log::Error("social SDK: completion callback failed: {}", ex.what());
        } catch (...) {
            Log::Error("social SDK: completion callback failed");
        }
    }
}

}  // namespace tf::engine
