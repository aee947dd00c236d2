#pragma once

namespace tf::engine {

// Registers the audio components: AudioSource.
void RegisterAudioTypes();

}  // namespace tf::engine
