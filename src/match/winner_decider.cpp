/*
 * Turns the leading team into a win or a loss and plays the matching ending. EndGame records the
 * result, stops the player and starts the immediate effects, then leaves the screen to a delayed
 * routine. Both routines finish in ShowScreen, which reports the result from _isWinned as it
 * stands at that moment, so the flag has to be settled before the delay runs out.
 */
#include "match/winner_decider.h"

#include "bots/bot.h"
#include "feedback/interface_widgets.h"
#include "feedback/sound_handler.h"
#include "levels/levels_handler.h"
#include "player/player.h"
#include "player/player_animator.h"
#include "player/player_cameras.h"
#include "player/player_effects_handler.h"
#include "player/player_mover.h"

namespace tf {

void WinnerDecider::Describe(io::TypeBuilder<WinnerDecider>& t) {
    t.Field("_winScreen", &WinnerDecider::_winScreen);
    t.Field("_loseScreen", &WinnerDecider::_loseScreen);
    t.Field("_counter", &WinnerDecider::_counter);
}

void WinnerDecider::Awake() {
    if (_winScreen && _winScreen->ActiveInHierarchy()) _winScreen->SetActive(false);
    if (_loseScreen && _loseScreen->ActiveInHierarchy()) _loseScreen->SetActive(false);
}

void WinnerDecider::Start() {
    _joyStickCanvas = FindObjectOfType<JoyStickCanvas>();
}

void WinnerDecider::EndGame(Team* team) {
    _isWinned = true;
    _ended = true;
    _leadingTeam = team;
    // A null team gets the neutral id, which differs from First and so takes the losing branch
    // below.
    _leadingTeamId = team ? team->TeamId() : tf::TeamId::Netural;
    _endTime = Engine::Require().Now();

    // Every level has a player and the sound service; a scene without them still gets its screen.
    Player* player = FindObjectOfType<Player>();
    if (!player)
        Log::Error("WinnerDecider \"{}\": the scene has no Player to end the match for", GetObject().Name());
    SoundHandler* sound = SoundHandler::Instance();
    if (!sound) Log::Error("WinnerDecider \"{}\": there is no SoundHandler", GetObject().Name());
    PlayerAnimator* animator = player ? player->Animator() : nullptr;
    PlayerEffectsHandler* effects = player ? player->EffectsHandler() : nullptr;
    if (player && player->Mover()) player->Mover()->Stop();

    if (_leadingTeamId != tf::TeamId::First) {
        if (player && player->CameraHandler()) player->CameraHandler()->ActivateFinishCamera();
        if (animator) animator->StartShock();
        if (effects) effects->EnableLoseEffects();
        if (sound) sound->PlayLoseSound();
        SetLose();
    } else {
        if (animator) animator->StartDancing();
        if (effects) effects->EnableWinEffects();
        if (sound) sound->PlayWinSound();
        StartRoutine(DelayedEnable());
    }
}

// EndGame starts by assuming a win; the flag is turned back here, before the routine that tests it
// begins.
void WinnerDecider::SetLose() {
    _isWinned = false;
    StartRoutine(DelayedLose(kLoseScreenDelay));
}

Routine WinnerDecider::DelayedEnable() {
    co_await WaitForSeconds{kWinScreenDelay};
    ShowScreen(_winScreen.Get());
    CameraSwitcher* switcher = FindObjectOfType<CameraSwitcher>();
    // Bots are halted after the wait, so they keep acting during the first second of a win.
    for (Bot* bot : FindObjectsOfType<Bot>()) {
        bot->DisableBihaviour();
        bot->StartIdle();
    }
    if (switcher) switcher->ChangeBack();
}

Routine WinnerDecider::DelayedLose(float delay) {
    co_await WaitForSeconds{delay};
    // The flag is tested again after the wait: if another EndGame has meanwhile recorded a win,
    // this lose screen is not shown.
    if (!_isWinned) ShowScreen(_loseScreen.Get());
}

void WinnerDecider::ShowScreen(SceneObject* screen) {
    // The level's result is reported when its screen shows, once, with what the level handler keeps.
    if (auto* levels = FindObjectOfType<LevelsHandler>()) levels->ReportLevelFinish(_isWinned);
    // Listeners run after the result is reported and before the screen appears, also when no
    // screen is set.
    GameEnded.Invoke();
    if (screen) screen->SetActive(true);
    // Looked up afresh, replacing whatever Start found, so the canvas disabled is one present now.
    _joyStickCanvas = FindObjectOfType<JoyStickCanvas>();
    if (_joyStickCanvas) _joyStickCanvas->Disable();
}

}  // namespace tf
