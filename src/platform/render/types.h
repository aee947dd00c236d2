#pragma once

namespace tf::engine {

// Registers the rendering components: MeshRenderer, SpriteRenderer, SkinnedMeshRenderer, ParticleEffect,
// Camera, VirtualCamera, CameraBrain.
void RegisterRenderTypes();

}  // namespace tf::engine
