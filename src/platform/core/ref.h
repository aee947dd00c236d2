#pragma once
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

#include "platform/core/object.h"

namespace tf::engine {

// The one way to hold an object one does not own across calls: tests false as soon as the target is
// destroyed, never dangles, compares by identity.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}  // NOLINT
    Ref(T* target)          // NOLINT: implicit, like a pointer
        : _ptr(target), _life(target ? static_cast<const Object*>(target)->LifeBlock() : nullptr) {
        detail::Retain(_life);
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : Ref(other.Get()) {}  // NOLINT
    Ref(const Ref& o) : _ptr(o._ptr), _life(o._life) { detail::Retain(_life); }
    Ref(Ref&& o) noexcept : _ptr(std::exchange(o._ptr, nullptr)), _life(std::exchange(o._life, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(_ptr, o._ptr);
        std::swap(_life, o._life);
        return *this;
    }
    ~Ref() { detail::Release(_life); }

    T* Get() const { return _life && _life->alive ? _ptr : nullptr; }
    explicit operator bool() const { return Get() != nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    void Reset() { *this = Ref(); }

    // A destroyed target compares equal to an empty reference, as absent things do.
    template <class U>
    bool operator==(const Ref<U>& o) const { return Get() == o.Get(); }
    bool operator==(const T* p) const { return Get() == p; }
    bool operator==(std::nullptr_t) const { return Get() == nullptr; }

private:
    T* _ptr = nullptr;
    detail::Life* _life = nullptr;
};

template <class T>
Ref(T*) -> Ref<T>;

}  // namespace tf::engine
