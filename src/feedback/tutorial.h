#pragma once
#include <string_view>

#include "platform/game_api.h"
#include "platform/ui/widgets.h"

namespace tf {

class Building;
class Player;
class RopeHandler;
class Team;

// Marks a tutorial arrow, shown and hidden through its object.
class Arrow : public Component {};

// Wobbles the caption: four short turns about the view axis, back to upright.
class TextAnimator : public Component {
public:
    // Builds a new sequence on every call.
    void DoRotation();

    static void Describe(io::TypeBuilder<TextAnimator>& t);

private:
    float _duration = 0.1f;  // seconds per swing
};

// Leads the first level through its two moves from the events of two buildings: take a cable at the main
// building and plug it into the second; then, once the second has changed hands, pull a cable out. Its
// three stages follow from the events alone; after the last it disables itself.
class TutorialActivity : public Component {
public:
    static constexpr std::string_view SetCable = "Set the Cable!";
    static constexpr std::string_view PullOut = "Pull Out the Cable!";

    static void Describe(io::TypeBuilder<TutorialActivity>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void SwitchToSet();
    void DisableSet();
    void SwitchToPull(Team& team);
    void DisablePull();
    void ShowCaption(bool shown) const;
    static void Show(const Ref<Arrow>& arrow, bool shown);

    Ref<Building> _mainBuilding;
    Ref<Building> _secondBuilding;
    Ref<Arrow> _arrow1;
    Ref<Arrow> _arrow2;
    Ref<Arrow> _arrow3;
    Ref<engine::TextLabel> _value;
    Ref<engine::Image> _image;
    Ref<TextAnimator> _animator;
    // On the buildings' events while enabled; the ropes connection moves from DisableSet to DisablePull.
    Connection _mainPickUpedRopes;
    Connection _secondSettedRopes;
    Connection _secondTeamChanged;
    // The pull stage watches the ropes of the building subscribed to, even if the setting changed since.
    Ref<Building> _pullBuilding;
};

// Hides the pull-out hint once the player has started to break an enemy rope.
class TutoriaPullOutTrigger : public Component {
public:
    static void Describe(io::TypeBuilder<TutoriaPullOutTrigger>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void OnSettedRopesChanged();

    Ref<Arrow> _arrow;
    Ref<engine::Canvas> _canvas;
    Ref<Player> _player;
    Connection _enemyRopeBreaked;  // OnSettedRopesChanged on the carrier's EnemyRopeBreaked while enabled
};

}  // namespace tf
