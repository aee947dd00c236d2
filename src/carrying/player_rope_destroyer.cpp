#include "carrying/player_rope_destroyer.h"

#include "carrying/rope_handler.h"
#include "match/building.h"
#include "platform/physics/collider.h"
#include "player/player.h"
#include "player/player_effects_handler.h"
#include "ropes/rope.h"

namespace tf {

void UITimer::Describe(io::TypeBuilder<UITimer>& t) { t.Field("_image", &UITimer::_image); }

void UITimer::StartCount(int time) {
    if (_fillingRoutine) StopRoutine(_fillingRoutine);
    _fillingRoutine = StartRoutine(Filling(static_cast<float>(time), MaxFillAmount));
}

void UITimer::StopCount() {
    if (_fillingRoutine) StopRoutine(_fillingRoutine);
    _fillingRoutine = StartRoutine(Filling(kDrainSeconds, 0.0f));
}

Routine UITimer::Filling(float time, float targetValue) {
    if (!_image) co_return;
    // From whatever the picture shows, so that a re-entry during a drain continues from there.
    const float start = _image->FillAmount();
    float elapsed = 0.0f;
    while (elapsed < time) {
        if (!_image) co_return;
        const float t = engine::Clamp01(elapsed / time);
        _image->SetFillAmount(start + t * (targetValue - start));
        elapsed += Time::DeltaTime();
        co_await NextFrame{};
    }
    if (_image) _image->SetFillAmount(targetValue);
}

void PlayerRopeDestroyer::Describe(io::TypeBuilder<PlayerRopeDestroyer>& t) {
    t.Field("_uITimer", &PlayerRopeDestroyer::_uITimer);
}

void PlayerRopeDestroyer::OnTriggerEnter(engine::Collider& other) {
    Player* player = other.GetObject().GetComponent<Player>();
    if (!player) return;
    RopeHandler* handler = player->RopeHandler();
    // Empty hands start nothing, even if a rope arrives while the player stays inside.
    if (!handler || !handler->HasRope()) return;
    _routine = StartRoutine(Interacting(player));
    if (_uITimer) _uITimer->StartCount(static_cast<int>(kTearDelay));
}

void PlayerRopeDestroyer::OnTriggerExit(engine::Collider& other) {
    Player* player = other.GetObject().GetComponent<Player>();
    if (!player) return;
    // After a tear the hand is empty, so the repeated effect still plays for a player who has left.
    if (RopeHandler* handler = player->RopeHandler(); handler && handler->HasRope()) StopRoutine(_routine);
    if (_uITimer) _uITimer->StopCount();
}

Routine PlayerRopeDestroyer::Interacting(Ref<Player> player) {
    co_await WaitForSeconds{kTearDelay};
    if (!player) co_return;
    RopeHandler* handler = player->RopeHandler();
    Rope* rope = handler ? handler->CurrentRope() : nullptr;
    if (!rope) co_return;
    rope->Disconnect(true);
    // The simulated rope never tears here, so nothing else would empty the hand or the source building's
    // list: without this the player could take no rope again and the building would count it as out.
    handler->DropRope();
    if (Building* source = rope->Building()) source->OnRopeRemoved(*rope);
    player->StartRoutine(player->TearingRope());
    co_await WaitForSeconds{kEffectDelay};
    if (player && player->EffectsHandler()) player->EffectsHandler()->EnableTearEffect();
}

}  // namespace tf
