#pragma once
#include <cstdint>
#include <string>

namespace tf::engine {

class Engine;

namespace detail {
// Shared between an object and every Ref/handler that points at it; outlives the object while anyone
// still holds it. Single-threaded by design: one engine per thread, objects never cross engines.
struct Life {
    std::uint32_t refs = 1;
    bool alive = true;
};
inline void Retain(Life* l) {
    if (l) ++l->refs;
}
inline void Release(Life* l) {
    if (l && --l->refs == 0) delete l;
}
}  // namespace detail

// Base of everything a Ref can point to: scene objects and components.
class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    // False from the moment the object is destroyed (its memory lives on until the end of the frame).
    bool IsAlive() const { return _life->alive; }
    std::uint64_t InstanceId() const { return _id; }
    detail::Life* LifeBlock() const { return _life; }

protected:
    Object();
    void MarkDestroyed() { _life->alive = false; }

private:
    detail::Life* _life;
    std::uint64_t _id;
};

}  // namespace tf::engine
