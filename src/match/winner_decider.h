#pragma once
#include "match/team.h"
#include "platform/game_api.h"

namespace tf {

class JoyStickCanvas;

// Plays the end of a level once the registry hands it the leading team: the player's team leads, the
// player wins (dance, win jingle, win screen 1 s later, bots idle, top view); otherwise the player loses
// (end camera, shock and smoke, lose jingle, lose screen 3 s later, bots play on).
class WinnerDecider : public Component {
public:
    static constexpr float kWinScreenDelay = 1.0f;   // seconds
    static constexpr float kLoseScreenDelay = 3.0f;  // seconds

    // Starts the ending; only the team's id is looked at. No team counts as a loss.
    void EndGame(Team* team);

    // True while the ending is a win.
    bool IsWinned() const { return _isWinned; }
    // Read-only record of the ending, for runners and reports.
    bool HasEnded() const { return _ended; }
    // The team handed to EndGame, and its id at that moment (the object may take another id later).
    Team* LeadingTeam() const { return _leadingTeam.Get(); }
    tf::TeamId LeadingTeamId() const { return _leadingTeamId; }
    // Game time of EndGame.
    double EndTime() const { return _endTime; }

    // Raised each time an end screen is shown, before the screen is activated.
    Event<WinnerDecider> GameEnded;

    static void Describe(io::TypeBuilder<WinnerDecider>& t);

protected:
    // At creation: both screens are hidden, even if the scene saved them shown.
    void Awake() override;
    // Before the first frame: every object has awoken, so the joystick's canvas can be found.
    void Start() override;

private:
    void SetLose();
    Routine DelayedEnable();
    Routine DelayedLose(float delay);
    void ShowScreen(SceneObject* screen);

    Ref<SceneObject> _winScreen;
    Ref<SceneObject> _loseScreen;
    Ref<JoyStickCanvas> _joyStickCanvas;
    int _counter = 0;  // a scene setting that no operation reads
    bool _isWinned = false;

    bool _ended = false;
    Ref<Team> _leadingTeam;
    tf::TeamId _leadingTeamId = tf::TeamId::Netural;
    double _endTime = 0.0;
};

}  // namespace tf
