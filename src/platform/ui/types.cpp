/*
 * Enters the interface components into the shared type registry, each under its own class name.
 * The name is a separate string, so renaming a class does not change it.
 */
#include "platform/ui/types.h"

#include "platform/io/registry.h"
#include "platform/ui/button.h"
#include "platform/ui/joystick.h"
#include "platform/ui/widgets.h"

namespace tf::engine {

void RegisterUiTypes() {
    auto& r = io::Registry::Instance();
    r.Register<RectTransform>("RectTransform");
    r.Register<Canvas>("Canvas");
    r.Register<Image>("Image");
    r.Register<TextLabel>("TextLabel");
    r.Register<Slider>("Slider");
    r.Register<FloatingJoystick>("FloatingJoystick");
    r.Register<Button>("Button");
}

}  // namespace tf::engine
