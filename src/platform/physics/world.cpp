#include "platform/physics/world.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <span>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

namespace tf::engine {

namespace {

btVector3 ToBt(const Vector3& v) { return {v.x, v.y, v.z}; }
Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion ToBt(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
Quaternion FromBt(const btQuaternion& q) { return Quaternion(q.w(), q.x(), q.y(), q.z()); }
btTransform Pose(const Vector3& p, const Quaternion& q) { return btTransform(ToBt(q), ToBt(p)); }

std::unique_ptr<btCollisionShape> MakeShape(const ColliderShape& s) {
    switch (s.kind) {
        case ColliderShape::Kind::Box: {
            auto box = std::make_unique<btBoxShape>(ToBt(s.halfExtents));
            // Bullet keeps the outer extents and rounds the corners by the margin; thin boxes need a
            // margin no larger than their thinnest half extent.
            const float thinnest = std::min({s.halfExtents.x, s.halfExtents.y, s.halfExtents.z});
            box->setMargin(std::min(0.04f, std::max(0.0f, thinnest)));
            return box;
        }
        case ColliderShape::Kind::Capsule:
            return std::make_unique<btCapsuleShape>(s.radius, 2.0f * s.halfHeight);
        case ColliderShape::Kind::Sphere:
        default:
            return std::make_unique<btSphereShape>(s.radius);
    }
}

std::array<float, 12> PoseBits(const btTransform& t) {
    const btMatrix3x3& b = t.getBasis();
    const btVector3& o = t.getOrigin();
    return {b[0].x(), b[0].y(), b[0].z(), b[1].x(), b[1].y(), b[1].z(),
            b[2].x(), b[2].y(), b[2].z(), o.x(),    o.y(),    o.z()};
}

bool SameDimensions(const ColliderShape& a, const ColliderShape& b) {
    return a.kind == b.kind && a.radius == b.radius && a.halfHeight == b.halfHeight && a.halfExtents == b.halfExtents;
}

bool Near(float a, float b) { return std::fabs(a - b) <= 1e-4f * (1.0f + std::fabs(a) + std::fabs(b)); }
bool Near(const Vector3& a, const Vector3& b) { return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z); }
bool Near(const Quaternion& a, const Quaternion& b) {
    return std::fabs(glm::dot(a, b)) >= 1.0f - 1e-6f;
}
bool NearShape(const ColliderShape& a, const ColliderShape& b) {
    return a.kind == b.kind && Near(a.radius, b.radius) && Near(a.halfHeight, b.halfHeight) &&
           Near(a.halfExtents, b.halfExtents) && Near(a.center, b.center) && Near(a.rotation, b.rotation);
}

// A few floats compared at once, each lane as a scalar comparison would (false with a NaN).
constexpr std::size_t kLanes = 4;
using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));
using LaneMask = std::int32_t __attribute__((vector_size(kLanes * sizeof(float))));
Lanes Broadcast(float v) { return Lanes{v, v, v, v}; }

// Syncs that a standalone collider must stand unchanged before it is watched instead of checked.
constexpr int kStillSyncs = 8;

// Triggers join the broadphase with an empty mask: they never make contact pairs in the dynamics step;
// the trigger pass asks for their overlaps itself.
constexpr int kTriggerGroup = btBroadphaseProxy::SensorTrigger;

// Turns a reported (collision object, compound child) into a collider index: standalone objects carry
// the index in userIndex, bodies carry -1 there and their slot in userIndex2.
struct Hit {
    const btCollisionObject* object;
    int child;
};

// A narrow-phase algorithm kept for one pair across passes, freed by the dispatcher that made it.
struct AlgorithmDeleter {
    btDispatcher* dispatcher = nullptr;
    void operator()(btCollisionAlgorithm* a) const {
        a->~btCollisionAlgorithm();
        dispatcher->freeCollisionAlgorithm(a);
    }
};
using Algorithm = std::unique_ptr<btCollisionAlgorithm, AlgorithmDeleter>;

}  // namespace

// A body moved to a position each step (a running figure) pushes into a solid without a body (a wall,
// a building, the floor) by that much every step, and the step takes back a share of the overlap:
// Bullet's 0.2 leaves a figure at running speed half a unit inside a wall, out of sight. Such solids
// take back 0.8 (stiffness k and damping d give the share dt k / (dt k + d) at the 0.02 s step), which
// leaves a few hundredths. Contacts between figures keep the softer default, so that a figure that
// stands still in a socket does not wall it off.
constexpr btScalar kSolidStiffness = 1e6f;
constexpr btScalar kSolidDamping = 0.25f * 0.02f * kSolidStiffness;

struct PhysicsWorld::Impl {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    // The static triggers' pair tests keep their algorithms (and the empty manifolds these make) here,
    // out of the dynamics world's manifold list, whose order its solver follows.
    btCollisionDispatcher triggerDispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    btEmptyShape emptyShape;

    // What the narrow phase said of a static trigger and a mover at their last meeting: while neither
    // has moved or been reshaped, it says the same.
    struct PairMemo {
        const btCollisionObject* mover = nullptr;
        std::uint64_t triggerShape = 0, moverShape = 0;
        std::array<float, 12> triggerPose{}, moverPose{};
        std::vector<Hit> hits;
        std::uint32_t pass = 0;
        // Made for these two shapes; it keeps nothing of one test for the next but its allocations.
        Algorithm algorithm;
    };
    struct ColliderSlot {
        Collider* collider = nullptr;  // null once its memory is gone
        std::unique_ptr<btCollisionShape> shape;
        std::unique_ptr<btCollisionObject> object;  // static solids and all triggers
        bool inWorld = false;
        bool inWorldAsTrigger = false;
        ColliderShape last;
        bool hasLast = false;
        std::uint32_t transformVersion = 0, settingsVersion = 0;
        std::uint64_t epoch = 0;
        Rigidbody* attached = nullptr;  // cached AttachedRigidbody()
        Rigidbody* body = nullptr;      // the live body it is part of, if a solid on one (as of last sync)
        std::uint64_t shapeGeneration = 0;  // see Impl::shapeGenerations
        // Where it sits on that body as last worked out, from its transform, settings and body transform
        // versions then.
        ColliderShape local;
        const Rigidbody* localOn = nullptr;
        std::array<std::uint32_t, 3> localVersions{};
        // Standalone and unchanged for kStillSyncs syncs in a row: its transform is watched, and Sync
        // looks at it again only when something watched has changed.
        bool still = false;
        int quietSyncs = 0;
        Ref<Transform> watched;
        // A static trigger's pose as the trigger pass last read it (see Impl::triggerBoxes).
        std::array<float, 12> pose{};
        std::vector<PairMemo> memos;  // one per mover it met at the last pass
    };
    struct Child {
        int collider;
        ColliderShape local;  // relative to the body's pose
    };
    struct BodySlot {
        Rigidbody* rb = nullptr;
        std::unique_ptr<btRigidBody> body;
        std::unique_ptr<btCompoundShape> compound;
        std::vector<std::unique_ptr<btCollisionShape>> childShapes;
        std::vector<Child> children, wanted;
        bool inWorld = false, built = false, settingsDirty = true;
        std::uint32_t seenVersion = 0;
        std::uint64_t shapeGeneration = 0;  // see Impl::shapeGenerations
        std::optional<Vector3> movePosition;
        std::optional<Quaternion> moveRotation;
    };
    std::vector<ColliderSlot> colliders;  // by collider index
    std::vector<BodySlot> bodies;         // by body slot
    std::vector<std::size_t> active;      // the collider slots that are not still, ascending
    // Ascending lists of the slots whose object is in the world as a trigger, and of those whose object
    // is in the world with a body above it (of these, the triggers riding a live body are movers).
    // Rebuilt when an object comes, goes or changes its body.
    //
    // Of each trigger, what the trigger pass reads before it knows whether anything meets it, packed so
    // that the many that meet nothing cost no look at their slots. The bounds and poses are read again
    // whenever Sync has placed or reshaped a standalone object.
    struct TriggerBox {
        std::size_t slot;
        bool withBody;        // may ride a body
        bool hasMemos = false;
        float lo[3], hi[3];
    };
    std::vector<TriggerBox> triggerBoxes;
    std::vector<std::size_t> withBody;
    bool listsDirty = true;
    bool boundsDirty = true;
    void RefreshLists() {
        if (listsDirty) {
            withBody.clear();
            triggerBoxes.clear();
            for (std::size_t i = 0; i < colliders.size(); ++i) {
                ColliderSlot& s = colliders[i];
                if (!s.inWorld) continue;
                if (s.inWorldAsTrigger) {
                    triggerBoxes.push_back({i, s.attached != nullptr, !s.memos.empty(), {}, {}});
                }
                if (s.attached) withBody.push_back(i);
            }
            listsDirty = false;
            boundsDirty = true;
        }
        if (boundsDirty) {
            for (TriggerBox& box : triggerBoxes) {
                ColliderSlot& s = colliders[box.slot];
                btVector3 lo, hi;
                s.object->getCollisionShape()->getAabb(s.object->getWorldTransform(), lo, hi);
                for (int k = 0; k < 3; ++k) {
                    box.lo[k] = lo[k];
                    box.hi[k] = hi[k];
                }
                s.pose = PoseBits(s.object->getWorldTransform());
            }
            boundsDirty = false;
        }
    }
    bool rescan = true;                   // a collider came or went: look at every slot
    bool promoted = false;
    std::uint64_t stillAt = 0;            // Transform::WatchedChanges() when the still slots were last as they are
    std::uint64_t stillEpoch = 0;         // and the body epoch then

    void Unwatch(ColliderSlot& s) {
        if (Transform* t = s.watched.Get()) t->Unwatch();
        s.watched.Reset();
        s.still = false;
        s.quietSyncs = 0;
    }

    ColliderSlot* SlotOf(int index) {
        return index >= 0 && index < static_cast<int>(colliders.size()) ? &colliders[static_cast<std::size_t>(index)]
                                                                        : nullptr;
    }

    int ColliderIndexOf(const Hit& h) const {
        const int direct = h.object->getUserIndex();
        if (direct >= 0) return direct;
        const int bodySlot = h.object->getUserIndex2();
        if (bodySlot < 0 || bodySlot >= static_cast<int>(bodies.size())) return -1;
        const auto& children = bodies[static_cast<std::size_t>(bodySlot)].children;
        if (h.child < 0 || h.child >= static_cast<int>(children.size())) return -1;
        return children[static_cast<std::size_t>(h.child)].collider;
    }

    // The trigger pass's rule for one reported partner `j` of trigger `i` (whose live body is `mine`):
    // whether the pair can give an event.
    bool Reportable(int i, const Rigidbody* mine, int j) const {
        if (j < 0 || j >= static_cast<int>(colliders.size()) || j == i) return false;
        const ColliderSlot& o = colliders[static_cast<std::size_t>(j)];
        if (!o.collider) return false;
        const Rigidbody* theirs = o.body ? o.body : (o.attached && o.attached->IsLive() ? o.attached : nullptr);
        return (mine || theirs) && mine != theirs;
    }
    // Whether any collider that `object` stands for can pair with trigger `i`: the broad phase's answer,
    // so that the narrow phase never runs for a pair that the pass would throw away.
    bool MayReport(int i, const Rigidbody* mine, const btCollisionObject& object) const {
        const int direct = object.getUserIndex();
        if (direct >= 0) return Reportable(i, mine, direct);
        const int bodySlot = object.getUserIndex2();
        if (bodySlot < 0 || bodySlot >= static_cast<int>(bodies.size())) return false;
        for (const Child& ch : bodies[static_cast<std::size_t>(bodySlot)].children)
            if (Reportable(i, mine, ch.collider)) return true;
        return false;
    }

    std::vector<Hit> hits;  // of the contact test that runs, kept for its capacity
    struct TriggerTouch;
    // The world's pair test of a static trigger and a mover, adding to `hits`, with the memo's algorithm.
    void PairTest(btCollisionObject& trigger, btCollisionObject& mover, PairMemo& memo, std::uint64_t triggerShape,
                  std::uint64_t moverShape);

    // What a trigger without a body of its own can pair with: objects standing for colliders on live
    // bodies (a body's compound, a trigger riding a body). A level's many static triggers test these few
    // bounds instead of walking the broad phase each.
    struct Mover {
        btCollisionObject* object;
        std::uint64_t shape;  // its shape's generation
        std::array<float, 12> pose;
    };
    std::vector<Mover> movers;
    // Their bounds as they are now, side by side, a block of movers to a vector, for the static triggers'
    // test of a whole block at once.
    std::vector<std::array<Lanes, 6>> moverBlocks;  // lo x, y, z, hi x, y, z
    void GatherMovers();  // after RefreshLists
    // Movers with finite bounds come first, in order of their low x (then of gathering), so that a
    // trigger looks only at the blocks of its own stretch of x: a level's triggers and movers both grow
    // with it, and every trigger testing every block made the pass grow with its square.
    std::vector<float> blockFirstLoX, blockLastLoX;  // per block of finite movers
    std::size_t firstOpenBlock = 0;  // from here on blocks hold movers without finite bounds: always tested
    float moverWidthX = 0.0f;        // the widest finite mover in x
    struct GatheredMover {
        btVector3 lo, hi;
        Mover mover;
        bool finite;
        std::uint32_t order;  // of gathering: ties keep it (a sort in place, which allocates nothing)
    };
    std::vector<GatheredMover> gathered;
    // The blocks that may meet bounds [lo, hi], in increasing order, to `visit` (returning false stops).
    template <class F>
    void ForBlocksNear(const float (&lo)[3], const float (&hi)[3], F visit) const;

    // A shape is never changed in place, only replaced; each new one takes the next number, so that a
    // (shape number, pose) pair names one configuration for the world's whole life.
    std::uint64_t shapeGenerations = 0;
    std::uint32_t pass = 0;

    void RemoveObject(ColliderSlot& s) {
        if (s.inWorld) {
            world.removeCollisionObject(s.object.get());
            listsDirty = true;
        }
        s.inWorld = false;
        s.memos.clear();
    }
    void RemoveBody(BodySlot& b) {
        if (b.inWorld) world.removeRigidBody(b.body.get());
        b.inWorld = false;
    }
};

namespace {

// Collects every collider that touches the query object (distance <= 0), ignoring Bullet's filters:
// triggers must be found although they join no broadphase pairs.
struct TouchCallback : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* self;
    std::vector<Hit>& hits;
    TouchCallback(const btCollisionObject* s, std::vector<Hit>& out) : self(s), hits(out) { hits.clear(); }
    bool needsCollision(btBroadphaseProxy*) const override { return true; }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper* w1, int, int index1) override {
        if (cp.getDistance() > 0.0f) return 0;
        if (w0->getCollisionObject() == self)
            hits.push_back({w1->getCollisionObject(), index1});
        else
            hits.push_back({w0->getCollisionObject(), index0});
        return 0;
    }
};

struct ClosestRay : btCollisionWorld::ClosestRayResultCallback {
    bool ignoreTriggers;
    int child = -1;
    ClosestRay(const btVector3& from, const btVector3& to, bool ignore)
        : ClosestRayResultCallback(from, to), ignoreTriggers(ignore) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (!ignoreTriggers) return true;
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return !(o->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        const int c = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        const btScalar f = ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
        child = c;
        return f;
    }
};

}  // namespace

// What touches one trigger, among the partners that can give it an event.
struct PhysicsWorld::Impl::TriggerTouch final : TouchCallback {
    const Impl& m;
    int trigger;
    const Rigidbody* mine;
    mutable std::size_t asked = 0;  // partners handed to the narrow phase
    TriggerTouch(Impl& impl, const btCollisionObject* s, int index, const Rigidbody* body)
        : TouchCallback(s, impl.hits), m(impl), trigger(index), mine(body) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const bool may = m.MayReport(trigger, mine, *static_cast<const btCollisionObject*>(proxy->m_clientObject));
        asked += may ? 1 : 0;
        return may;
    }
};

void PhysicsWorld::Impl::GatherMovers() {
    // Wider than any touch: a pair the narrow phase reports as touching overlaps its exact bounds.
    const btVector3 slack(0.02f, 0.02f, 0.02f);
    movers.clear();
    moverBlocks.clear();
    gathered.clear();
    auto add = [&](btCollisionObject& o, std::uint64_t shape) {
        btVector3 lo, hi;
        o.getCollisionShape()->getAabb(o.getWorldTransform(), lo, hi);
        lo -= slack;
        hi += slack;
        bool finite = true;
        for (int side = 0; side < 3; ++side) finite = finite && std::isfinite(lo[side]) && std::isfinite(hi[side]);
        finite = finite && std::isfinite(hi[0] - lo[0]);
        gathered.push_back({lo, hi, {&o, shape, PoseBits(o.getWorldTransform())}, finite,
                            static_cast<std::uint32_t>(gathered.size())});
    };
    for (auto& b : bodies)
        if (b.inWorld && !b.children.empty()) add(*b.body, b.shapeGeneration);
    for (const std::size_t i : withBody) {
        ColliderSlot& s = colliders[i];
        if (s.collider && s.attached->IsLive()) add(*s.object, s.shapeGeneration);
    }
    std::sort(gathered.begin(), gathered.end(), [](const GatheredMover& a, const GatheredMover& b) {
        if (a.finite != b.finite) return a.finite;
        if (a.finite && a.lo[0] != b.lo[0]) return a.lo[0] < b.lo[0];
        return a.order < b.order;
    });
    blockFirstLoX.clear();
    blockLastLoX.clear();
    moverWidthX = 0.0f;
    std::size_t finiteCount = 0;
    for (const GatheredMover& g : gathered) {
        const std::size_t k = movers.size() % kLanes;
        if (k == 0) moverBlocks.emplace_back();
        for (int side = 0; side < 3; ++side) {
            moverBlocks.back()[static_cast<std::size_t>(side)][k] = g.lo[side];
            moverBlocks.back()[static_cast<std::size_t>(side) + 3][k] = g.hi[side];
        }
        movers.push_back(g.mover);
        if (!g.finite) continue;
        ++finiteCount;
        moverWidthX = std::max(moverWidthX, g.hi[0] - g.lo[0]);
        if (k == 0) blockFirstLoX.push_back(g.lo[0]);
        if (k == 0) blockLastLoX.push_back(g.lo[0]);
        else blockLastLoX.back() = g.lo[0];
    }
    // A block shared by the last finite movers and the first others counts with the others.
    firstOpenBlock = finiteCount / kLanes;
    blockFirstLoX.resize(firstOpenBlock);
    blockLastLoX.resize(firstOpenBlock);
}

template <class F>
void PhysicsWorld::Impl::ForBlocksNear(const float (&lo)[3], const float (&hi)[3], F visit) const {
    std::size_t begin = 0, end = firstOpenBlock;
    if (std::isfinite(lo[0]) && std::isfinite(hi[0])) {
        // A mover meets only if its low x is at most `hi` and its high x, at most its low x plus the
        // widest, at least `lo`; the margin covers the rounding of that sum.
        const float from = lo[0] - (moverWidthX * 1.001f + 0.01f + 1e-5f * std::abs(lo[0]));
        begin = static_cast<std::size_t>(
            std::lower_bound(blockLastLoX.begin(), blockLastLoX.end(), from) - blockLastLoX.begin());
        end = static_cast<std::size_t>(
            std::upper_bound(blockFirstLoX.begin(), blockFirstLoX.end(), hi[0]) - blockFirstLoX.begin());
    }
    for (std::size_t block = begin; block < end; ++block)
        if (!visit(block)) return;
    for (std::size_t block = firstOpenBlock; block < moverBlocks.size(); ++block)
        if (!visit(block)) return;
}

namespace {

// What the world's pair test tells its callback, for the touch test: every point at distance <= 0, as
// the collider on the other side of `self`.
struct TouchResult final : btManifoldResult {
    const btCollisionObject* self;
    std::vector<Hit>& hits;
    TouchResult(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b, const btCollisionObject* s,
                std::vector<Hit>& out)
        : btManifoldResult(a, b), self(s), hits(out) {}
    void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override {
        if (depth > 0.0f) return;
        if (m_body0Wrap->getCollisionObject() == self)
            hits.push_back({m_body1Wrap->getCollisionObject(), m_index1});
        else
            hits.push_back({m_body0Wrap->getCollisionObject(), m_index0});
    }
};

}  // namespace

void PhysicsWorld::Impl::PairTest(btCollisionObject& trigger, btCollisionObject& mover, PairMemo& memo,
                                  std::uint64_t triggerShape, std::uint64_t moverShape) {
    btCollisionObjectWrapper a(nullptr, trigger.getCollisionShape(), &trigger, trigger.getWorldTransform(), -1, -1);
    btCollisionObjectWrapper b(nullptr, mover.getCollisionShape(), &mover, mover.getWorldTransform(), -1, -1);
    if (!memo.algorithm || memo.triggerShape != triggerShape || memo.moverShape != moverShape) {
        memo.algorithm.reset();
        memo.algorithm = Algorithm(triggerDispatcher.findAlgorithm(&a, &b, nullptr, BT_CLOSEST_POINT_ALGORITHMS),
                                   AlgorithmDeleter{&triggerDispatcher});
    }
    if (!memo.algorithm) return;
    TouchResult result(&a, &b, &trigger, hits);
    memo.algorithm->processCollision(&a, &b, world.getDispatchInfo(), &result);
}

// ---------------------------------------------------------------- Dispatch

void PhysicsDispatch::TriggerEnter(Component& receiver, Collider& other) {
    Engine::Require().Guarded(receiver, "OnTriggerEnter", [&] { receiver.OnTriggerEnter(other); });
}
void PhysicsDispatch::TriggerExit(Component& receiver, Collider& other) {
    Engine::Require().Guarded(receiver, "OnTriggerExit", [&] { receiver.OnTriggerExit(other); });
}

void TriggerStep::FixedStep(float) {
    if (world) world->DispatchTriggers();
}

// ---------------------------------------------------------------- World

PhysicsWorld::PhysicsWorld() : _impl(std::make_unique<Impl>()) {
    _impl->world.setGravity(ToBt(_gravity));
    // Colliders without a body are kept up to date by Sync when they move; the step refreshes only the
    // bodies' bounds instead of every static one's.
    _impl->world.setForceUpdateAllAabbs(false);
    // Every overlap is taken back by moving the body, never by giving it speed: a shallow one would
    // otherwise push a figure off a wall to slide away once it is let go.
    _impl->world.getSolverInfo().m_splitImpulsePenetrationThreshold = 0.0f;
}

PhysicsWorld::~PhysicsWorld() {
    for (auto& b : _impl->bodies) {
        _impl->RemoveBody(b);
        if (b.rb) b.rb->_world = nullptr;
    }
    for (auto& s : _impl->colliders) {
        _impl->RemoveObject(s);
        _impl->Unwatch(s);
        if (s.collider) s.collider->_world = nullptr;
    }
}

PhysicsWorld& PhysicsWorld::Of(Engine& engine) {
    PhysicsWorld& w = engine.Get<PhysicsWorld>();
    TriggerStep& step = engine.Get<TriggerStep>();
    step.world = &w;
    return w;
}

void PhysicsWorld::SetGravity(const Vector3& g) {
    _gravity = g;
    _impl->world.setGravity(ToBt(g));
    for (auto& b : _impl->bodies) b.settingsDirty = true;
}

void PhysicsWorld::ColliderAwake(Collider& c) {
    const auto index = static_cast<std::size_t>(c.Index());
    if (_impl->colliders.size() <= index) _impl->colliders.resize(index + 1);
    _impl->colliders[index].collider = &c;
    _impl->rescan = true;
}

void PhysicsWorld::ColliderDisabled(Collider& c) {
    const int i = c.Index();
    auto& slots = _impl->colliders;
    _impl->rescan = true;
    std::erase_if(_overlaps, [&](const Pair& p) {
        if (p.a != i && p.b != i) return false;
        _pendingExits.push_back({slots[static_cast<std::size_t>(p.a)].collider,
                                 slots[static_cast<std::size_t>(p.b)].collider});
        return true;
    });
}

void PhysicsWorld::ColliderGone(Collider& c) {
    for (auto& p : _pendingExits) {
        if (p.a == &c) p.a = nullptr;
        if (p.b == &c) p.b = nullptr;
    }
    const int i = c.Index();
    std::erase_if(_overlaps, [&](const Pair& p) { return p.a == i || p.b == i; });
    if (auto* s = _impl->SlotOf(i); s && s->collider == &c) {
        _impl->RemoveObject(*s);
        _impl->Unwatch(*s);
        *s = Impl::ColliderSlot{};
    }
    _impl->rescan = true;
}

int PhysicsWorld::BodyAwake(Rigidbody& rb) {
    auto& slot = _impl->bodies.emplace_back();
    const int index = static_cast<int>(_impl->bodies.size()) - 1;
    slot.rb = &rb;
    btRigidBody::btRigidBodyConstructionInfo info(rb._mass, nullptr, &_impl->emptyShape);
    slot.body = std::make_unique<btRigidBody>(info);
    slot.body->setUserIndex(-1);
    slot.body->setUserIndex2(index);
    const Transform& t = rb.GetTransform();
    slot.body->setWorldTransform(Pose(t.Position(), t.Rotation()));
    slot.body->setInterpolationWorldTransform(slot.body->getWorldTransform());
    slot.seenVersion = t.ChangeVersion();
    ++_bodyEpoch;
    return index;
}

void PhysicsWorld::BodyChanged(Rigidbody& rb) {
    if (rb._slot >= 0) _impl->bodies[static_cast<std::size_t>(rb._slot)].settingsDirty = true;
}

void PhysicsWorld::BodyGone(Rigidbody& rb) {
    if (rb._slot < 0) return;
    auto& b = _impl->bodies[static_cast<std::size_t>(rb._slot)];
    _impl->RemoveBody(b);
    b = Impl::BodySlot{};
    ++_bodyEpoch;
}

namespace {
template <class Slot>
btRigidBody* BodyIn(Slot& bodies, const Rigidbody& rb, int slot) {
    if (slot < 0 || slot >= static_cast<int>(bodies.size())) return nullptr;
    auto& b = bodies[static_cast<std::size_t>(slot)];
    return b.rb == &rb ? b.body.get() : nullptr;
}
}  // namespace

Vector3 PhysicsWorld::BodyVelocity(const Rigidbody& rb) const {
    const btRigidBody* b = BodyIn(_impl->bodies, rb, rb._slot);
    return b ? FromBt(b->getLinearVelocity()) : Vector3{0.0f};
}
void PhysicsWorld::SetBodyVelocity(Rigidbody& rb, const Vector3& v) {
    if (rb._isKinematic) return;
    if (btRigidBody* b = BodyIn(_impl->bodies, rb, rb._slot)) b->setLinearVelocity(ToBt(v) * b->getLinearFactor());
}
Vector3 PhysicsWorld::BodyAngularVelocity(const Rigidbody& rb) const {
    const btRigidBody* b = BodyIn(_impl->bodies, rb, rb._slot);
    return b ? FromBt(b->getAngularVelocity()) : Vector3{0.0f};
}
void PhysicsWorld::SetBodyAngularVelocity(Rigidbody& rb, const Vector3& w) {
    if (rb._isKinematic) return;
    if (btRigidBody* b = BodyIn(_impl->bodies, rb, rb._slot)) b->setAngularVelocity(ToBt(w) * b->getAngularFactor());
}
void PhysicsWorld::AddBodyForce(Rigidbody& rb, const Vector3& f, ForceMode mode) {
    if (rb._isKinematic) return;
    btRigidBody* b = BodyIn(_impl->bodies, rb, rb._slot);
    if (!b) return;
    const btVector3 v = ToBt(f);
    switch (mode) {
        case ForceMode::Force: b->applyCentralForce(v); break;  // cleared by Bullet after the step
        case ForceMode::Acceleration: b->applyCentralForce(v * rb._mass); break;
        case ForceMode::Impulse: b->setLinearVelocity(b->getLinearVelocity() + v / rb._mass * b->getLinearFactor()); break;
        case ForceMode::VelocityChange: b->setLinearVelocity(b->getLinearVelocity() + v * b->getLinearFactor()); break;
    }
}
void PhysicsWorld::MoveBody(Rigidbody& rb, const Vector3* position, const Quaternion* rotation) {
    if (!BodyIn(_impl->bodies, rb, rb._slot)) return;
    auto& b = _impl->bodies[static_cast<std::size_t>(rb._slot)];
    if (position) b.movePosition = *position;
    if (rotation) b.moveRotation = glm::normalize(*rotation);
}
Vector3 PhysicsWorld::BodyPosition(const Rigidbody& rb) const {
    const btRigidBody* b = BodyIn(_impl->bodies, rb, rb._slot);
    return b ? FromBt(b->getWorldTransform().getOrigin()) : rb.GetTransform().Position();
}
Quaternion PhysicsWorld::BodyRotation(const Rigidbody& rb) const {
    const btRigidBody* b = BodyIn(_impl->bodies, rb, rb._slot);
    return b ? FromBt(b->getWorldTransform().getRotation()) : rb.GetTransform().Rotation();
}

// Brings one collider's Bullet object up to date; true when it is a standalone object that nothing has
// changed since the last sync.
bool PhysicsWorld::SyncCollider(std::size_t i) {
    Impl& m = *_impl;
    auto& s = m.colliders[i];
    Collider* c = s.collider;
    if (!c) return false;
    if (!c->IsLive()) {
        m.RemoveObject(s);
        s.body = nullptr;
        return false;
    }
    const Transform& t = c->GetTransform();
    const bool changed = s.transformVersion != t.ChangeVersion() || s.settingsVersion != c->SettingsVersion();
    // A body on the collider's own object stays the one found while no body has come or gone and it
    // still stands (later components come after it): moving the object changes nothing of that.
    const bool ownBodyStays = s.epoch == _bodyEpoch && s.attached && &s.attached->GetObject() == &c->GetObject() &&
                              s.attached->IsAlive();
    if ((changed && !ownBodyStays) || s.epoch != _bodyEpoch) {
        Rigidbody* const before = s.attached;
        s.attached = c->AttachedRigidbody();
        if (s.attached != before) m.listsDirty = true;
        s.epoch = _bodyEpoch;
    }
    s.transformVersion = t.ChangeVersion();
    s.settingsVersion = c->SettingsVersion();
    Rigidbody* rb = s.attached;
    const bool onBody = !c->IsTrigger() && rb && rb->IsLive() && rb->_slot >= 0;
    if (onBody) {
        m.RemoveObject(s);
        s.body = rb;
        auto& b = m.bodies[static_cast<std::size_t>(rb->_slot)];
        const Transform& bt = rb->GetTransform();
        // Neither it nor its body has moved since it was last placed on the body: the same place again.
        if (s.localOn == rb && s.localVersions == std::array{t.ChangeVersion(), c->SettingsVersion(), bt.ChangeVersion()}) {
            b.wanted.push_back({static_cast<int>(i), s.local});
            return false;
        }
        const ColliderShape ws = c->WorldShape();
        const Quaternion inv = glm::inverse(glm::normalize(bt.Rotation()));
        ColliderShape local = ws;
        local.center = inv * (ws.center - bt.Position());
        local.rotation = glm::normalize(inv * ws.rotation);
        b.wanted.push_back({static_cast<int>(i), local});
        s.local = local;
        s.localOn = rb;
        s.localVersions = {t.ChangeVersion(), c->SettingsVersion(), bt.ChangeVersion()};
        return false;
    }
    s.body = nullptr;
    if (s.inWorld && !changed && s.inWorldAsTrigger == c->IsTrigger()) return true;
    const ColliderShape ws = c->WorldShape();
    const bool reshape = !s.hasLast || !SameDimensions(ws, s.last) || s.inWorldAsTrigger != c->IsTrigger();
    if (!s.object) {
        s.object = std::make_unique<btCollisionObject>();
        s.object->setUserIndex(static_cast<int>(i));
        s.object->setUserIndex2(-1);
    }
    if (reshape || !s.inWorld) {
        m.RemoveObject(s);
        if (reshape || !s.shape) {
            s.shape = MakeShape(ws);
            s.shapeGeneration = ++m.shapeGenerations;
        }
        s.object->setCollisionShape(s.shape.get());
        int flags = btCollisionObject::CF_STATIC_OBJECT;
        if (c->IsTrigger()) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        s.object->setCollisionFlags(flags);
        if (!c->IsTrigger()) s.object->setContactStiffnessAndDamping(kSolidStiffness, kSolidDamping);
        s.object->forceActivationState(ISLAND_SLEEPING);
        s.object->setWorldTransform(Pose(ws.center, glm::normalize(ws.rotation)));
        if (c->IsTrigger())
            m.world.addCollisionObject(s.object.get(), kTriggerGroup, 0);
        else
            m.world.addCollisionObject(s.object.get(), btBroadphaseProxy::StaticFilter,
                                       btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        s.inWorld = true;
        s.inWorldAsTrigger = c->IsTrigger();
        m.listsDirty = true;
    } else {
        s.object->setWorldTransform(Pose(ws.center, glm::normalize(ws.rotation)));
        m.world.updateSingleAabb(s.object.get());
    }
    m.boundsDirty = true;
    s.last = ws;
    s.hasLast = true;
    return false;
}

// Brings the Bullet world up to date with the components: bodies teleported by their transforms,
// colliders added, removed, moved or resized, bodies' compound shapes rebuilt when their colliders change.
void PhysicsWorld::Sync(bool stepFollows) {
    Impl& m = *_impl;
    for (auto& b : m.bodies) {
        if (!b.rb) continue;
        if (!b.rb->IsLive()) {
            m.RemoveBody(b);
            continue;
        }
        const Transform& t = b.rb->GetTransform();
        if (t.ChangeVersion() != b.seenVersion) {
            const btTransform pose = Pose(t.Position(), glm::normalize(t.Rotation()));
            b.body->setWorldTransform(pose);
            b.body->setInterpolationWorldTransform(pose);
            // The step about to run refreshes a body's bounds itself, to the same pose unless a move
            // is queued for it.
            if (b.inWorld && !(stepFollows && !b.movePosition && !b.moveRotation))
                m.world.updateSingleAabb(b.body.get());
            b.seenVersion = t.ChangeVersion();
        }
        b.wanted.clear();
    }

    // Colliders without a body that have stood still for a while are watched instead of checked: while
    // no watched transform has changed and no body came or went, every one of them is as it was.
    const std::uint64_t watched = Transform::WatchedChanges();
    const bool full = m.rescan || watched != m.stillAt || m.stillEpoch != _bodyEpoch;
    auto settle = [&](std::size_t i, bool quiet) {
        auto& s = m.colliders[i];
        if (!quiet) {
            s.quietSyncs = 0;
            if (s.still) m.Unwatch(s);
            return;
        }
        if (!s.still && ++s.quietSyncs >= kStillSyncs) {
            s.still = true;
            s.watched = &s.collider->GetTransform();
            s.watched->Watch();
            m.promoted = true;
        }
    };
    if (full) {
        m.active.clear();
        for (std::size_t i = 0; i < m.colliders.size(); ++i) {
            settle(i, SyncCollider(i));
            if (!m.colliders[i].still) m.active.push_back(i);
        }
        m.rescan = false;
        m.stillAt = watched;
        m.stillEpoch = _bodyEpoch;
    } else {
        for (std::size_t i : m.active) settle(i, SyncCollider(i));
    }
    if (m.promoted) {
        std::erase_if(m.active, [&](std::size_t i) { return m.colliders[i].still; });
        m.promoted = false;
    }

    for (auto& b : m.bodies) {
        if (!b.rb || !b.rb->IsLive()) continue;
        bool same = b.built && !b.settingsDirty && b.wanted.size() == b.children.size();
        for (std::size_t k = 0; same && k < b.wanted.size(); ++k)
            same = b.wanted[k].collider == b.children[k].collider && NearShape(b.wanted[k].local, b.children[k].local);
        if (same) {
            if (!b.inWorld) {
                m.world.addRigidBody(b.body.get());
                b.inWorld = true;
            }
            continue;
        }
        m.RemoveBody(b);
        Rigidbody& rb = *b.rb;
        b.children = b.wanted;
        b.childShapes.clear();
        b.compound.reset();
        b.shapeGeneration = ++m.shapeGenerations;
        btCollisionShape* shape = &m.emptyShape;
        if (!b.children.empty()) {
            b.compound = std::make_unique<btCompoundShape>(false, static_cast<int>(b.children.size()));
            for (const auto& ch : b.children) {
                b.childShapes.push_back(MakeShape(ch.local));
                b.compound->addChildShape(Pose(ch.local.center, ch.local.rotation), b.childShapes.back().get());
            }
            shape = b.compound.get();
        }
        btRigidBody& body = *b.body;
        body.setCollisionShape(shape);
        int flags = body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
        if (rb._isKinematic) {
            body.setMassProps(0.0f, btVector3(0, 0, 0));
            flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
            body.setLinearVelocity(btVector3(0, 0, 0));
            body.setAngularVelocity(btVector3(0, 0, 0));
        } else {
            btVector3 inertia(rb._mass, rb._mass, rb._mass);
            inertia *= 0.1f;
            if (b.compound) b.compound->calculateLocalInertia(rb._mass, inertia);
            body.setMassProps(rb._mass, inertia);
        }
        body.setCollisionFlags(flags);
        body.updateInertiaTensor();
        const std::uint32_t k = rb.Constraints();
        body.setLinearFactor(btVector3(k & FreezePositionX ? 0 : 1, k & FreezePositionY ? 0 : 1, k & FreezePositionZ ? 0 : 1));
        body.setAngularFactor(btVector3(k & FreezeRotationX ? 0 : 1, k & FreezeRotationY ? 0 : 1, k & FreezeRotationZ ? 0 : 1));
        body.setDamping(rb._drag, rb._angularDrag);
        body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        // Sleeping bodies would need waking whenever game code or a removed floor changes their situation.
        body.forceActivationState(DISABLE_DEACTIVATION);
        m.world.addRigidBody(&body);
        body.setGravity(rb._useGravity && !rb._isKinematic ? ToBt(_gravity) : btVector3(0, 0, 0));
        b.inWorld = true;
        b.built = true;
        b.settingsDirty = false;
    }
}

void PhysicsWorld::FixedStep(float dt) {
    Sync(true);
    Impl& m = *_impl;
    for (auto& b : m.bodies) {
        if (!b.inWorld || (!b.movePosition && !b.moveRotation)) continue;
        btTransform pose = b.body->getWorldTransform();
        if (b.movePosition) pose.setOrigin(ToBt(*b.movePosition));
        if (b.moveRotation) pose.setRotation(ToBt(*b.moveRotation));
        b.body->setWorldTransform(pose);
        // A kinematic body keeps its old interpolation pose so that Bullet derives its sweep velocity.
        if (!b.rb->_isKinematic) b.body->setInterpolationWorldTransform(pose);
    }
    m.world.stepSimulation(dt, 0, dt);
    for (auto& b : m.bodies) {
        if (!b.inWorld) continue;
        const bool moved = !b.rb->_isKinematic || b.movePosition || b.moveRotation;
        b.movePosition.reset();
        b.moveRotation.reset();
        if (!moved) continue;
        const btTransform& pose = b.body->getWorldTransform();
        Transform& t = b.rb->GetTransform();
        t.SetPositionAndRotation(FromBt(pose.getOrigin()), glm::normalize(FromBt(pose.getRotation())));
        b.seenVersion = t.ChangeVersion();
    }
}

void PhysicsWorld::EndOfFrame() { FlushPendingExits(); }

void PhysicsWorld::FlushPendingExits() {
    while (!_pendingExits.empty()) {
        // Exits that callbacks cause meanwhile gather in the other list for the next round.
        _flushing.clear();
        _flushing.swap(_pendingExits);
        for (const auto& p : _flushing)
            if (p.a && p.b) Deliver(*p.a, *p.b, false);
    }
}

void PhysicsWorld::Deliver(Collider& a, Collider& b, bool enter) {
    Collider* first = &a;
    Collider* second = &b;
    if (!a.IsTrigger() && b.IsTrigger()) std::swap(first, second);
    auto tell = [enter](Collider& side, Collider& other) {
        // Held by Ref: a callback may destroy the components that come after it. Objects seldom have
        // more components than fit on the stack.
        constexpr std::size_t kOnStack = 16;
        const auto& components = side.GetObject().Components();
        std::array<Ref<Component>, kOnStack> onStack;
        std::vector<Ref<Component>> onHeap;
        std::span<Ref<Component>> receivers;
        if (components.size() <= kOnStack) {
            for (std::size_t k = 0; k < components.size(); ++k) onStack[k] = components[k].get();
            receivers = std::span(onStack.data(), components.size());
        } else {
            for (const auto& c : components) onHeap.emplace_back(c.get());
            receivers = onHeap;
        }
        for (const auto& r : receivers) {
            Component* c = r.Get();
            if (!c || !c->IsLive()) continue;
            if (enter)
                PhysicsDispatch::TriggerEnter(*c, other);
            else
                PhysicsDispatch::TriggerExit(*c, other);
        }
    };
    tell(*first, *second);
    tell(*second, *first);
}

void PhysicsWorld::DispatchTriggers() {
    ProfileScope profile(Engine::Require().Profiler(), FramePhase::Triggers);
    Sync();
    FlushPendingExits();
    Impl& m = *_impl;

    std::vector<Pair>& now = _scanned;
    now.clear();
    _pairsTested = 0;
    m.RefreshLists();
    m.GatherMovers();
    for (Impl::TriggerBox& box : m.triggerBoxes) {
        const std::size_t i = box.slot;
        const int self = static_cast<int>(i);
        const Rigidbody* mine = nullptr;
        if (box.withBody) {
            const Rigidbody* rb = m.colliders[i].attached;
            mine = rb && rb->IsLive() ? rb : nullptr;
        }
        // Which blocks of movers its bounds meet; without any, and nothing remembered, nothing to do.
        const Lanes lx = Broadcast(box.lo[0]), ly = Broadcast(box.lo[1]), lz = Broadcast(box.lo[2]);
        const Lanes hx = Broadcast(box.hi[0]), hy = Broadcast(box.hi[1]), hz = Broadcast(box.hi[2]);
        auto meetIn = [&](std::size_t block) {
            const auto& [oLx, oLy, oLz, oHx, oHy, oHz] = m.moverBlocks[block];
            // The bounds seldom meet: a whole block is told apart without a branch.
            const LaneMask apart = (oHx < lx) | (oLx > hx) | (oHy < ly) | (oLy > hy) | (oHz < lz) | (oLz > hz);
            unsigned meet = 0;
            for (std::size_t k = 0; k < kLanes; ++k) meet |= static_cast<unsigned>(apart[k] == 0) << k;
            return meet;
        };
        if (!mine && !box.hasMemos) {
            bool any = false;
            m.ForBlocksNear(box.lo, box.hi, [&](std::size_t block) { return !(any = meetIn(block) != 0); });
            if (!any) continue;
        }
        auto& s = m.colliders[i];
        Impl::TriggerTouch cb(m, s.object.get(), self, mine);
        if (mine) {
            // Riding a body, it pairs with static colliders too: the broad phase finds them.
            m.world.contactTest(s.object.get(), cb);
        } else {
            m.ForBlocksNear(box.lo, box.hi, [&](std::size_t block) {
                for (unsigned meet = meetIn(block); meet != 0; meet &= meet - 1) {
                    const std::size_t j = block * kLanes + static_cast<std::size_t>(std::countr_zero(meet));
                    if (j >= m.movers.size()) break;
                    const Impl::Mover& o = m.movers[j];
                    if (!m.MayReport(self, nullptr, *o.object)) continue;
                    ++cb.asked;
                    auto at = std::find_if(s.memos.begin(), s.memos.end(),
                                           [&](const Impl::PairMemo& p) { return p.mover == o.object; });
                    const bool fresh = at == s.memos.end();
                    Impl::PairMemo& memo = fresh ? s.memos.emplace_back() : *at;
                    memo.pass = m.pass;
                    if (!fresh && memo.triggerShape == s.shapeGeneration && memo.moverShape == o.shape &&
                        SameBits(memo.triggerPose, s.pose) && SameBits(memo.moverPose, o.pose)) {
                        m.hits.insert(m.hits.end(), memo.hits.begin(), memo.hits.end());
                        continue;
                    }
                    const std::size_t before = m.hits.size();
                    m.PairTest(*s.object, *o.object, memo, s.shapeGeneration, o.shape);
                    memo.mover = o.object;
                    memo.hits.assign(m.hits.begin() + static_cast<std::ptrdiff_t>(before), m.hits.end());
                    memo.triggerShape = s.shapeGeneration;
                    memo.moverShape = o.shape;
                    memo.triggerPose = s.pose;
                    memo.moverPose = o.pose;
                }
                return true;
            });
        }
        // Movers it no longer meets are forgotten.
        std::erase_if(s.memos, [&](const Impl::PairMemo& p) { return p.pass != m.pass; });
        box.hasMemos = !s.memos.empty();
        _pairsTested += cb.asked;
        for (const Hit& h : m.hits) {
            const int j = m.ColliderIndexOf(h);
            if (!m.Reportable(self, mine, j)) continue;
            now.push_back({std::min(self, j), std::max(self, j)});
        }
    }
    ++m.pass;
    std::sort(now.begin(), now.end());
    now.erase(std::unique(now.begin(), now.end()), now.end());

    _exits.clear();
    _enters.clear();
    std::set_difference(_overlaps.begin(), _overlaps.end(), now.begin(), now.end(), std::back_inserter(_exits));
    std::set_difference(now.begin(), now.end(), _overlaps.begin(), _overlaps.end(), std::back_inserter(_enters));
    _overlaps.swap(now);

    auto colliderAt = [&](int index) { return m.SlotOf(index) ? m.SlotOf(index)->collider : nullptr; };
    for (const Pair& p : _exits) {
        Collider* a = colliderAt(p.a);
        Collider* b = colliderAt(p.b);
        if (a && b) Deliver(*a, *b, false);
    }
    for (const Pair& p : _enters) {
        Collider* a = colliderAt(p.a);
        Collider* b = colliderAt(p.b);
        if (!a || !b) continue;
        if (!a->IsLive() || !b->IsLive()) {
            // Switched off by an earlier callback of this pass: it never entered, so it must not leave.
            std::erase_if(_pendingExits, [&](const PendingExit& e) {
                return (e.a == a && e.b == b) || (e.a == b && e.b == a);
            });
            continue;
        }
        Deliver(*a, *b, true);
    }
}

// ---------------------------------------------------------------- Queries

std::vector<Collider*> PhysicsWorld::OverlapSphere(const Vector3& center, float radius, QueryTriggers triggers) {
    std::vector<Collider*> out;
    if (!(radius >= 0.0f)) return out;
    Sync();
    Impl& m = *_impl;
    btSphereShape sphere(radius);
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(Pose(center, IdentityRotation()));
    TouchCallback cb(&probe, m.hits);
    m.world.contactTest(&probe, cb);
    std::vector<int> found;
    for (const Hit& h : m.hits) found.push_back(m.ColliderIndexOf(h));
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (int j : found) {
        auto* s = m.SlotOf(j);
        if (!s || !s->collider) continue;
        if (triggers == QueryTriggers::Ignore && s->collider->IsTrigger()) continue;
        out.push_back(s->collider);
    }
    return out;
}

bool PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, RaycastHit& hit,
                           QueryTriggers triggers) {
    const float len = glm::length(direction);
    if (!(len > 0.0f) || !(maxDistance > 0.0f) || !std::isfinite(maxDistance)) return false;
    Sync();
    const Vector3 dir = direction / len;
    const btVector3 from = ToBt(origin), to = ToBt(origin + dir * maxDistance);
    ClosestRay cb(from, to, triggers == QueryTriggers::Ignore);
    _impl->world.rayTest(from, to, cb);
    if (!cb.hasHit()) return false;
    auto* s = _impl->SlotOf(_impl->ColliderIndexOf({cb.m_collisionObject, cb.child}));
    if (!s || !s->collider) return false;
    hit.collider = s->collider;
    hit.point = FromBt(cb.m_hitPointWorld);
    hit.normal = glm::normalize(FromBt(cb.m_hitNormalWorld));
    hit.distance = cb.m_closestHitFraction * maxDistance;
    return true;
}

// ---------------------------------------------------------------- Physics

std::vector<Collider*> Physics::OverlapSphere(const Vector3& center, float radius, QueryTriggers triggers) {
    auto* w = Engine::Require().TryGet<PhysicsWorld>();
    return w ? w->OverlapSphere(center, radius, triggers) : std::vector<Collider*>{};
}

bool Physics::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, RaycastHit& hit,
                      QueryTriggers triggers) {
    auto* w = Engine::Require().TryGet<PhysicsWorld>();
    return w && w->Raycast(origin, direction, maxDistance, hit, triggers);
}

Vector3 Physics::Gravity() { return PhysicsWorld::Current().Gravity(); }
void Physics::SetGravity(const Vector3& g) { PhysicsWorld::Current().SetGravity(g); }

}  // namespace tf::engine
