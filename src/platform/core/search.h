#pragma once
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace tf::engine {

class Component;

namespace detail {
// One result of a scene search, shared by the engine's cache and every list handed out. The engine
// refills it in place only while nobody else holds it, so a list never changes under its holder.
// Single-threaded reference count, like everything of one engine.
struct SearchBlock {
    std::uint32_t refs = 1;
    std::vector<void*> items;  // each a T* of the searched type, stored without its type
};
inline void Retain(SearchBlock* b) {
    if (b) ++b->refs;
}
inline void Release(SearchBlock* b) {
    if (b && --b->refs == 0) delete b;
}

// A dense number per type, to index the engine's caches (searches, single instances) without hashing
// type names. Only an index: it never orders anything.
std::uint32_t NewTypeNumber();
template <class T>
std::uint32_t TypeNumber() {
    static const std::uint32_t id = NewTypeNumber();
    return id;
}
template <class T>
void* SearchCast(Component* c) {
    return static_cast<void*>(dynamic_cast<T*>(c));
}
}  // namespace detail

// The components a scene search found, in creation order: a snapshot that stays as it was while the
// scene changes (as a copied vector would), handed out without copying.
template <class T>
class ObjectList {
public:
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = T*;
        iterator() = default;
        explicit iterator(void* const* at) : _at(at) {}
        T* operator*() const { return static_cast<T*>(*_at); }
        T* operator[](difference_type n) const { return static_cast<T*>(_at[n]); }
        iterator& operator++() { ++_at; return *this; }
        iterator operator++(int) { iterator t = *this; ++_at; return t; }
        iterator& operator--() { --_at; return *this; }
        iterator operator--(int) { iterator t = *this; --_at; return t; }
        iterator& operator+=(difference_type n) { _at += n; return *this; }
        iterator& operator-=(difference_type n) { _at -= n; return *this; }
        friend iterator operator+(iterator i, difference_type n) { return i += n; }
        friend iterator operator+(difference_type n, iterator i) { return i += n; }
        friend iterator operator-(iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(iterator a, iterator b) { return a._at - b._at; }
        friend bool operator==(iterator a, iterator b) { return a._at == b._at; }
        friend auto operator<=>(iterator a, iterator b) { return a._at <=> b._at; }

    private:
        void* const* _at = nullptr;
    };
    using const_iterator = iterator;
    using value_type = T*;
    using size_type = std::size_t;

    ObjectList() = default;
    explicit ObjectList(detail::SearchBlock* block) : _block(block) { detail::Retain(_block); }
    ObjectList(const ObjectList& o) : _block(o._block) { detail::Retain(_block); }
    ObjectList(ObjectList&& o) noexcept : _block(std::exchange(o._block, nullptr)) {}
    ObjectList& operator=(ObjectList o) noexcept {
        std::swap(_block, o._block);
        return *this;
    }
    ~ObjectList() { detail::Release(_block); }

    std::size_t size() const { return _block ? _block->items.size() : 0; }
    bool empty() const { return size() == 0; }
    T* operator[](std::size_t i) const { return static_cast<T*>(_block->items[i]); }
    T* front() const { return (*this)[0]; }
    T* back() const { return (*this)[size() - 1]; }
    iterator begin() const { return iterator(_block ? _block->items.data() : nullptr); }
    iterator end() const { return iterator(_block ? _block->items.data() + _block->items.size() : nullptr); }
    // For code that wants a vector of its own (to sort or keep).
    operator std::vector<T*>() const { return std::vector<T*>(begin(), end()); }  // NOLINT

private:
    detail::SearchBlock* _block = nullptr;
};

}  // namespace tf::engine
