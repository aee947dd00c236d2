#pragma once

namespace tf::engine {

// Registers the interface components: RectTransform, Canvas, Image, TextLabel, Slider, FloatingJoystick.
void RegisterUiTypes();

}  // namespace tf::engine
