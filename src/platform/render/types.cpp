/*
 * Enters the rendering component classes in the shared io::Registry, each under a string spelled
 * like its class; the string is separate from the C++ name, so renaming a class leaves it
 * unchanged.
 */
#include "platform/render/types.h"

#include "platform/io/registry.h"
#include "platform/render/camera.h"
#include "platform/render/particle_effect.h"
#include "platform/render/renderer.h"

namespace tf::engine {

void RegisterRenderTypes() {
    auto& r = io::Registry::Instance();
    r.Register<MeshRenderer>("MeshRenderer");
    r.Register<SpriteRenderer>("SpriteRenderer");
    r.Register<SkinnedMeshRenderer>("SkinnedMeshRenderer");
    r.Register<ParticleEffect>("ParticleEffect");
    r.Register<Camera>("Camera");
    r.Register<VirtualCamera>("VirtualCamera");
    r.Register<CameraBrain>("CameraBrain");
}

}  // namespace tf::engine
