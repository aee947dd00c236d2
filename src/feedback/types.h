#pragma once

namespace tf {

// Registers the sound service, the sound switch and the interface widgets with the component registry,
// and the commands they offer to buttons.
void RegisterFeedbackTypes();

}  // namespace tf
