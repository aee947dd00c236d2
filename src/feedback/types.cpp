#include "feedback/types.h"

#include "feedback/sound_button.h"
#include "feedback/sound_handler.h"

namespace tf {

void RegisterFeedbackTypes() {
    auto& r = io::Registry::Instance();
    r.Register<SoundHandler>("SoundHandler");
    r.Register<SoundButton>("SoundButton");
}

}  // namespace tf
