#include "platform/core/object.h"

#include <atomic>

namespace tf::engine {

namespace {
// Ids only name objects (logs, hashes); they never order anything the game decides.
std::atomic<std::uint64_t> gNextObjectId{1};
}  // namespace

Object::Object() : _life(new detail::Life()), _id(gNextObjectId.fetch_add(1, std::memory_order_relaxed)) {}

Object::~Object() {
    _life->alive = false;
    detail::Release(_life);
}

}  // namespace tf::engine
