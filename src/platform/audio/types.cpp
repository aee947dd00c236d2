/*
 * Enters AudioSource in the io::Registry instance under its class name.
 */
#include "platform/audio/types.h"

#include "platform/audio/source.h"

namespace tf::engine {

void RegisterAudioTypes() { io::Registry::Instance().Register<AudioSource>("AudioSource"); }

}  // namespace tf::engine
