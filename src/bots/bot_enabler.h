#pragma once
#include <vector>

#include "platform/ai/runner.h"
#include "platform/game_api.h"

namespace tf {

class Building;
class Team;

// Starts one bot after a delay: makes its object active and, in behaviour mode, switches its tree on
// (holding it off from creation until then).
class BotEnabler : public Component {
public:
    // Always waits first, also with a delay of 0; each call starts one more routine.
    void Activate();

    static void Describe(io::TypeBuilder<BotEnabler>& t);

protected:
    void Awake() override;

private:
    Routine EnableWithDelay();

    Ref<engine::BehaviourTreeRunner> _bot;
    float _enableDelay = 0.0f;  // s
    // Seconds, at most, added to the delay: drawn from the match's random source at each activation, so
    // that a level's bots do not wake on the same frame in every match.
    float _enableDelaySpread = 0.0f;
    bool _enableBehaviour = true;
};

// Activates every bot enabler that was active when the level was created, in the order found.
class BotEnablerActivator : public Component {
public:
    // Called from the scene (an event of the level's choosing); nothing in the game calls it.
    void Enable();

    static void Describe(io::TypeBuilder<BotEnablerActivator>& t);

protected:
    void Awake() override;
    // The scene's choice of event: the level's first frame, when `_enableOnStart` is set.
    void Start() override;

private:
    std::vector<Ref<BotEnabler>> _enablers;
    bool _enableOnStart = false;
};

// Holds a tutorial bot's tree off until the given building first changes hands, to whichever team.
class TutorialBotEnabler : public Component {
public:
    static void Describe(io::TypeBuilder<TutorialBotEnabler>& t);

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    void OnTeamChanged(Team& team);

    Ref<tf::Building> _building;
    Ref<engine::BehaviourTreeRunner> _botBehaviour;
    Connection _teamChanged;  // OnTeamChanged on the building's TeamChanged while enabled
};

}  // namespace tf
