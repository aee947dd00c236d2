/*
 * Delays the start of bots in two ways: by time, through BotEnabler and the activator that
 * triggers a level's enablers together, or by an event, through TutorialBotEnabler, which waits
 * for a building's team to change. Both switch the behaviour tree off in Awake and on again later.
 */
#include "bots/bot_enabler.h"

#include "match/building.h"
#include "match/team.h"

namespace tf {

void BotEnabler::Describe(io::TypeBuilder<BotEnabler>& t) {
    t.Field("_bot", &BotEnabler::_bot);
    t.Field("_enableDelay", &BotEnabler::_enableDelay).Min(0.0);
    t.Field("_enableDelaySpread", &BotEnabler::_enableDelaySpread).Min(0.0);
    t.Field("_enableBehaviour", &BotEnabler::_enableBehaviour);
}

void BotEnabler::Awake() {
    if (_enableBehaviour && _bot) _bot->SwitchOff();
}

void BotEnabler::Activate() {
    StartRoutine(EnableWithDelay());
}

Routine BotEnabler::EnableWithDelay() {
    // No draw without a spread: levels that set none keep the match's random stream as it was.
    const float extra = _enableDelaySpread > 0.0f ? Random::Range(0.0f, _enableDelaySpread) : 0.0f;
    // With a delay of 1 and a spread of 0.5, the wait lies between 1 and 1.5 s.
    co_await WaitForSeconds{_enableDelay + extra};
    // Tested after the wait, since the bot may have gone in the meantime.
    if (!_bot) co_return;
    _bot->GetObject().SetActive(true);
    if (_enableBehaviour) _bot->SwitchOn();
}

void BotEnablerActivator::Describe(io::TypeBuilder<BotEnablerActivator>& t) {
    t.Field("_enableOnStart", &BotEnablerActivator::_enableOnStart);
}

void BotEnablerActivator::Awake() {
    // Collected once, here; enablers created later are not activated by Enable.
    for (BotEnabler* e : FindObjectsOfType<BotEnabler>()) _enablers.emplace_back(e);
}

void BotEnablerActivator::Start() {
    if (_enableOnStart) Enable();
}

void BotEnablerActivator::Enable() {
    for (const Ref<BotEnabler>& e : _enablers)
        if (e) e->Activate();
}

void TutorialBotEnabler::Describe(io::TypeBuilder<TutorialBotEnabler>& t) {
    t.Field("_building", &TutorialBotEnabler::_building);
    t.Field("_botBehaviour", &TutorialBotEnabler::_botBehaviour);
}

void TutorialBotEnabler::Awake() {
    if (_botBehaviour) _botBehaviour->SwitchOff();
}

void TutorialBotEnabler::OnEnable() {
    // Without a building nothing is connected, and the tree stays off.
    if (!_building) return;
    _teamChanged = _building->CapturingSystem().TeamChanged.Connect<&TutorialBotEnabler::OnTeamChanged>(this);
}

// Pairs with OnEnable, so a disabled component gets no team changes.
void TutorialBotEnabler::OnDisable() { _teamChanged.Disconnect(); }

void TutorialBotEnabler::OnTeamChanged(Team&) {
    if (_botBehaviour) _botBehaviour->SwitchOn();
}

}  // namespace tf
