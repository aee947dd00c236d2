/*
 * Ties three collider classes and the rigid body to string names in one registry instance.
 */
#include "platform/physics/types.h"

#include "platform/io/registry.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"

namespace tf::engine {

void RegisterPhysicsTypes() {
    auto& r = io::Registry::Instance();
    // Each quoted name is a separate literal, so renaming a class leaves it unchanged.
    r.Register<SphereCollider>("SphereCollider");
    r.Register<BoxCollider>("BoxCollider");
    r.Register<CapsuleCollider>("CapsuleCollider");
    r.Register<Rigidbody>("Rigidbody");
}

}  // namespace tf::engine
