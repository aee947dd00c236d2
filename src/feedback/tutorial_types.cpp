/*
 * Ties each tutorial component class to the string that names it in scene files, so changing a
 * string breaks scenes using it.
 */
#include "feedback/tutorial_types.h"

#include "feedback/off_screen_arrow.h"
#include "feedback/tutorial.h"

namespace tf {

void RegisterTutorialTypes() {
    auto& r = io::Registry::Instance();
    r.Register<Arrow>("Arrow");
    r.Register<OffScreenArrow>("OffScreenArrow");
    r.Register<TextAnimator>("TextAnimator");
    r.Register<TutorialActivity>("TutorialActivity");
    r.Register<TutoriaPullOutTrigger>("TutoriaPullOutTrigger");
}

}  // namespace tf
