#pragma once

namespace tf::engine {

// Registers the interface components: RectTransform, Canvas, Image, TextLabel, Slider, FloatingJoystick, Button.
void RegisterUiTypes();

}  // namespace tf::engine
