/*
 * Enters the share bar component in the shared type registry.
 */
#include "presentation/types.h"

#include "presentation/multi_color_slider.h"

namespace tf {

void RegisterPresentationTypes() {
    io::Registry::Instance().Register<MultiColorSlider>("MultiColorSlider");
}

}  // namespace tf
