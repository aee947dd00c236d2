#pragma once

namespace tf {

// Registers the rope, its plug and the saw marker with the component registry.
void RegisterRopesTypes();

}  // namespace tf
