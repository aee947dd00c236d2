#pragma once
#include "platform/game_api.h"
#include "platform/ui/widgets.h"

namespace tf {

// Shows the level's name (the active scene's) on a label.
class LevelCountView : public Component {
public:
    static void Describe(io::TypeBuilder<LevelCountView>& t);

protected:
    // Each time it becomes live: writes the active scene's name.
    void OnEnable() override;

private:
    Ref<engine::TextLabel> _levelView;
};

// A button that plays the level again from its start.
class RestartButton : public Component {
public:
    // Loads the active scene again, by its build index.
    void OnButtonClicked();
};

// Makes the camera on its object render a depth texture as well, keeping its other extra pictures.
class FixMobileDepth : public Component {
protected:
    void Awake() override;
};

}  // namespace tf
