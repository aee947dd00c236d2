#pragma once

namespace tf::engine {
// Registers the behaviour-tree components with the component registry. Game tasks register themselves
// with TaskRegistry::Instance().Register<T>("Name") in their own module's function.
void RegisterAiTypes();
}  // namespace tf::engine
