#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/core/math.h"

namespace tf::app {

// How a value is read as bytes, for everything that describes the game state: the frame hash and the
// per-object digests must agree on it, in every build. `Out` takes the bytes through Bytes(p, n).
template <class Out>
class ValueBytes {
public:
    template <class T>
    Out& Add(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        // Sizes and counts (long, size_t) are 4 bytes on 32-bit targets (wasm): read as 8 everywhere, so
        // that every build hashes the same state alike.
        if constexpr (std::is_same_v<T, long> || std::is_same_v<T, unsigned long>) {
            const auto wide = static_cast<std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>>(v);
            return Self().Bytes(&wide, sizeof wide);
        } else {
            return Self().Bytes(&v, sizeof v);
        }
    }
    Out& Add(const std::string& s) { return Add(s.size()).Bytes(s.data(), s.size()); }
    Out& Add(engine::Vector3 v) { return Add(std::array<float, 3>{v.x, v.y, v.z}); }
    Out& Add(engine::Quaternion q) { return Add(std::array<float, 4>{q.w, q.x, q.y, q.z}); }

private:
    Out& Self() { return static_cast<Out&>(*this); }
};

// FNV-1a over the bytes of values.
class Digest : public ValueBytes<Digest> {
public:
    static constexpr std::uint64_t kStart = 0xcbf29ce484222325ull;
    // Goes on from a digest's value, as if its bytes were fed again.
    static Digest From(std::uint64_t value) {
        Digest d;
        d._h = value;
        return d;
    }

    Digest& Bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) _h = (_h ^ b[i]) * 0x100000001b3ull;
        return *this;
    }
    std::uint64_t Value() const { return _h; }

private:
    std::uint64_t _h = kStart;
};

}  // namespace tf::app
