#pragma once

namespace tf {

// Registers the sound service and the sound switch with the component registry.
void RegisterFeedbackTypes();

}  // namespace tf
