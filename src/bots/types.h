#pragma once

namespace tf {

// Registers the bots' components for scene files; calling it again does nothing new.
void RegisterBotTypes();

}  // namespace tf
