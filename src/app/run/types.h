#pragma once

namespace tf::app {

// Registers every component type that scene and template files may name. Call before loading any file;
// calling it again does nothing new.
void RegisterAllTypes();

}  // namespace tf::app
