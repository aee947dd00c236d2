/*
 * Registers the animator component under the name that the registry knows.
 */
#include "platform/motion/types.h"

#include "platform/io/registry.h"
#include "platform/motion/animator.h"

namespace tf::engine {
void RegisterMotionTypes() { io::Registry::Instance().Register<Animator>("Animator"); }
}  // namespace tf::engine
