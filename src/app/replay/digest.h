#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/core/math.h"

namespace tf::app {

// FNV-1a over the bytes of values: the match state's per-frame hash and the per-object digests that say
// what differs, which must agree on how a value is read.
class Digest {
public:
    static constexpr std::uint64_t kStart = 0xcbf29ce484222325ull;

    Digest& Bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) _h = (_h ^ b[i]) * 0x100000001b3ull;
        return *this;
    }
    template <class T>
    Digest& Add(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        // Sizes and counts (long, size_t) are 4 bytes on 32-bit targets (wasm): read as 8 everywhere, so
        // that every build hashes the same state alike.
        if constexpr (std::is_same_v<T, long> || std::is_same_v<T, unsigned long>) {
            const auto wide = static_cast<std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>>(v);
            return Bytes(&wide, sizeof wide);
        } else {
            return Bytes(&v, sizeof v);
        }
    }
    Digest& Add(const std::string& s) { return Add(s.size()).Bytes(s.data(), s.size()); }
    Digest& Add(engine::Vector3 v) { return Add(std::array<float, 3>{v.x, v.y, v.z}); }
    Digest& Add(engine::Quaternion q) { return Add(std::array<float, 4>{q.w, q.x, q.y, q.z}); }
    std::uint64_t Value() const { return _h; }

private:
    std::uint64_t _h = kStart;
};

}  // namespace tf::app
