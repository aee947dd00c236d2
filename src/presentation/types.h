#pragma once

namespace tf {

// Registers the presentation components (the team share bar) for scene files.
void RegisterPresentationTypes();

}  // namespace tf
