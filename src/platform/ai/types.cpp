/*
 * Enters BehaviourTreeRunner in the io::Registry instance under its own class name.
 */
#include "platform/ai/types.h"

#include "platform/ai/runner.h"
#include "platform/io/registry.h"

namespace tf::engine {
void RegisterAiTypes() { io::Registry::Instance().Register<BehaviourTreeRunner>("BehaviourTreeRunner"); }
}  // namespace tf::engine
