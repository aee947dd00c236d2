/*
 * Fills two tables of strings: component names for scene files, and command names through which
 * buttons reach methods of the sound components. The strings stand apart from the C++ names, so
 * renaming a class or method leaves saved references intact, while changing a string does not.
 */
#include "feedback/types.h"

#include "feedback/interface_widgets.h"
#include "feedback/sound_button.h"
#include "feedback/sound_handler.h"
#include "platform/ui/button.h"

namespace tf {

void RegisterFeedbackTypes() {
    // Bound by reference, so the names land in the shared registry and not in a local copy.
    auto& r = io::Registry::Instance();
    r.Register<SoundHandler>("SoundHandler");
    r.Register<SoundButton>("SoundButton");
    r.Register<TextDestroyer>("TextDestroyer");
    r.Register<ButtonAnimator>("ButtonAnimator");
    r.Register<BlackScreen>("BlackScreen");
    r.Register<JoyStickCanvas>("JoyStickCanvas");
    r.Register<ChargeView>("ChargeView");
    r.Register<HideOnGameEnded>("HideOnGameEnded");
    r.Register<ShowBetween>("ShowBetween");

    // What the interface's buttons may call.
    engine::RegisterCommand<SoundButton>("OnButtonClick", &SoundButton::OnButtonClick);
    engine::RegisterCommand<SoundHandler>("StopWinSound", &SoundHandler::StopWinSound);
    engine::RegisterCommand<SoundHandler>("PlayLoseSound", &SoundHandler::PlayLoseSound);
    engine::RegisterCommand<SoundHandler>("TryChangeBackgroundMusic",
                                          &SoundHandler::TryChangeBackgroundMusic);
}

}  // namespace tf
