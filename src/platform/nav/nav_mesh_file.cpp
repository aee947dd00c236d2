/*
 * Turns a built navigation mesh into one flat byte file and back, so a later load can take the
 * tile straight from disk. Read and Write mirror each other field by field, so a change to the
 * order or width of a field must be made in both. Read loads the whole file into memory, walks it
 * with a Reader, and lets each check guard the step after it; the stored inputs are compared with
 * the caller's key only once the bytes have proved consistent. Failures come back as a status or a
 * text.
 */
#include "platform/nav/nav_mesh_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <DetourCommon.h>
#include <DetourNavMesh.h>

#include "platform/core/core.h"

namespace tf::engine {

namespace {
constexpr char kMagic[8] = {'T', 'F', 'N', 'A', 'V', 'M', 'S', 'H'};
// Written in native order, so a machine of the opposite order reads it back as 0x04030201 and the
// comparison in Read fails.
constexpr std::uint32_t kByteOrder = 0x01020304u;
// Far beyond one tile of any level: a larger file is not one of ours.
constexpr std::uint64_t kMaxFileBytes = 256ull << 20;

// 64-bit FNV-1a: each byte is xored in before the multiplication, so the result depends on the
// order of the bytes as well as their values. Files on disk carry it, so changing a constant makes
// Read report them as damaged.
std::uint64_t Checksum(const unsigned char* bytes, std::size_t size) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

// Reads the fields in order, failing once anything runs past the end.
class Reader {
public:
    // Keeps a reference, not a copy: the vector must outlive the reader and must not be resized
    // meanwhile.
    explicit Reader(const std::vector<unsigned char>& bytes) : _bytes(bytes) {}
    template <class T>
    bool Get(T& out) {
        // The subtraction cannot wrap as long as _at stays within the buffer. On failure neither
        // `out` nor the position changes.
        if (_bytes.size() - _at < sizeof(T)) return false;
        // Copied rather than cast, since fields may lie unaligned: the tile size sits at byte 32 +
        // 4 × words, which for an odd word count is no multiple of 8.
        std::memcpy(&out, _bytes.data() + _at, sizeof(T));
        _at += sizeof(T);
        return true;
    }
    std::size_t Left() const { return _bytes.size() - _at; }
    const unsigned char* Here() const { return _bytes.data() + _at; }
    // Does no check of its own; the caller must have compared n with Left() first, or the
    // subtraction in Get and Left wraps.
    void Skip(std::size_t n) { _at += n; }

private:
    const std::vector<unsigned char>& _bytes;
    std::size_t _at = 0;
};

template <class T>
void Put(std::vector<unsigned char>& out, const T& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}

// Whether a tile's header is Detour's and its counts add up to exactly the tile's size: Detour lays its
// arrays out from those counts without checking them against the size it is given.
std::string CheckTile(const std::vector<unsigned char>& tile) {
    if (tile.size() < sizeof(dtMeshHeader)) return "the tile is shorter than its header";
    dtMeshHeader h;
    std::memcpy(&h, tile.data(), sizeof h);
    if (h.magic != DT_NAVMESH_MAGIC || h.version != DT_NAVMESH_VERSION) return "the tile is not a Detour tile of this version";
    const int counts[] = {h.vertCount,      h.polyCount,      h.maxLinkCount, h.detailMeshCount,
                          h.detailVertCount, h.detailTriCount, h.bvNodeCount,  h.offMeshConCount};
    // The bound also keeps the int products below from overflowing: 16,777,216 vertices at 12
    // bytes are 201,326,592 bytes. A negative count would turn into a huge unsigned size.
    for (const int c : counts)
        if (c < 0 || c > (1 << 24)) return "the tile's counts are out of range";
    const std::uint64_t expected =
        static_cast<std::uint64_t>(dtAlign4(sizeof(dtMeshHeader))) + dtAlign4(sizeof(float) * 3 * h.vertCount) +
        dtAlign4(static_cast<int>(sizeof(dtPoly)) * h.polyCount) +
        dtAlign4(static_cast<int>(sizeof(dtLink)) * h.maxLinkCount) +
        dtAlign4(static_cast<int>(sizeof(dtPolyDetail)) * h.detailMeshCount) +
        dtAlign4(sizeof(float) * 3 * h.detailVertCount) + dtAlign4(4 * h.detailTriCount) +
        dtAlign4(static_cast<int>(sizeof(dtBVNode)) * h.bvNodeCount) +
        dtAlign4(static_cast<int>(sizeof(dtOffMeshConnection)) * h.offMeshConCount);
    if (expected != tile.size()) return "the tile's counts do not match its size";
    return {};
}
}  // namespace

NavMeshFile::ReadResult NavMeshFile::Read(const std::filesystem::path& file, const NavMeshCache::Key& key) {
    ReadResult r;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return r;
    // Clears the data as well, because the tile has already been copied into the result when
    // CheckTile refuses it.
    const auto damaged = [&](std::string why) {
        r.status = Status::Damaged;
        r.why = std::move(why);
        r.data = {};
        return r;
    };
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) return damaged("its size cannot be read: " + ec.message());
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxFileBytes) return damaged(fmt::format("{} bytes, far more than a mesh file holds", size));
    std::ifstream in(file, std::ios::binary);
    if (!in) return damaged(std::string("it cannot be opened: ") + std::strerror(errno));
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return damaged("it cannot be read whole");

    Reader rd(bytes);
    char magic[8];
    std::uint32_t version = 0, order = 0, words = 0;
    std::uint64_t hash = 0;
    if (!rd.Get(magic) || std::memcmp(magic, kMagic, sizeof magic) != 0) return damaged("it is not a navigation mesh file");
    if (!rd.Get(version) || !rd.Get(order)) return damaged("it is cut short in its header");
    // Comes before the version check: in the opposite byte order version 1 would read as 16777216
    // and give a misleading reason.
    if (order != kByteOrder) return damaged("it was written with another byte order");
    if (version != kVersion) return damaged(fmt::format("it is of format version {}, not {}", version, kVersion));
    if (!rd.Get(hash) || !rd.Get(words)) return damaged("it is cut short in its header");
    // Bounds the count before a key of that many words is allocated; dividing what is left avoids
    // a product that could wrap in a 32-bit size_t.
    if (rd.Left() / sizeof(std::uint32_t) < words) return damaged("it is cut short in its inputs");
    NavMeshCache::Key stored(words);
    if (words) std::memcpy(stored.data(), rd.Here(), words * sizeof(std::uint32_t));
    rd.Skip(words * sizeof(std::uint32_t));
    if (NavMeshCache::HashKey(stored) != hash) return damaged("its inputs do not match their hash");
    std::int32_t polygons = 0;
    std::uint64_t tileSize = 0, checksum = 0;
    if (!rd.Get(polygons) || !rd.Get(tileSize) || !rd.Get(checksum)) return damaged("it is cut short before the tile");
    if (tileSize != rd.Left())
        return damaged(fmt::format("{}: its tile should be {} bytes and {} are there",
                                   tileSize > rd.Left() ? "it is cut short" : "it runs on past its end", tileSize,
                                   rd.Left()));
    if (Checksum(rd.Here(), rd.Left()) != checksum) return damaged("its tile does not match its checksum");
    // An empty mesh is valid, but only with both values zero: no tile bytes and no polygons.
    if (polygons < 0 || (tileSize == 0) != (polygons == 0)) return damaged("its polygon count does not fit the tile");
    // Compares the words themselves, so two sets of inputs that share a hash are still told apart.
    if (stored != key) {
        r.status = Status::Stale;
        r.why = "it was built from other geometry or build settings";
        return r;
    }
    r.data.tile.assign(rd.Here(), rd.Here() + rd.Left());
    r.data.polygonCount = polygons;
    if (!r.data.tile.empty())
        if (std::string why = CheckTile(r.data.tile); !why.empty()) return damaged(why);
    r.status = Status::Loaded;
    return r;
}

std::string NavMeshFile::Write(const std::filesystem::path& file, const NavMeshCache::Key& key,
                               const NavMeshData& data) {
    std::vector<unsigned char> out;
    // The fixed fields take 48 bytes, so 64 leaves room and the buffer need not grow.
    out.reserve(64 + key.size() * sizeof(std::uint32_t) + data.tile.size());
    out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
    Put(out, kVersion);
    Put(out, kByteOrder);
    Put(out, NavMeshCache::HashKey(key));
    Put(out, static_cast<std::uint32_t>(key.size()));
    for (const std::uint32_t w : key) Put(out, w);
    Put(out, static_cast<std::int32_t>(data.polygonCount));
    Put(out, static_cast<std::uint64_t>(data.tile.size()));
    Put(out, Checksum(data.tile.data(), data.tile.size()));
    out.insert(out.end(), data.tile.begin(), data.tile.end());

    std::error_code ec;
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) return "its folder cannot be made: " + ec.message();
    }
    // A name of this process and call alone: writers in other processes or threads never share one.
    static std::atomic<unsigned> counter{0};
    // Staying in the same folder keeps the rename within one file system, where it replaces the
    // target in a single step.
    std::filesystem::path temporary = file;
    temporary += fmt::format(".tmp-{}-{}", static_cast<long>(::getpid()), counter.fetch_add(1));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::string("a temporary file cannot be made beside it: ") + std::strerror(errno);
    std::string why;
    // A write may take only part of the buffer: if 600 of 1000 bytes go out, the next call starts
    // at 600 with 400 left. An interrupted call is retried; any other failure sets `why`, which
    // ends the loop.
    for (std::size_t at = 0; at < out.size() && why.empty();) {
        const ssize_t n = ::write(fd, out.data() + at, out.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) why = std::string("it cannot be written: ") + std::strerror(errno);
        else at += static_cast<std::size_t>(n);
    }
    // Must precede the rename, or a crash could leave the final name pointing at contents that
    // never reached the disk.
    if (why.empty() && ::fsync(fd) != 0) why = std::string("it cannot be flushed: ") + std::strerror(errno);
    // Runs after a failed write too, so the descriptor is released, but an earlier reason is kept.
    if (::close(fd) != 0 && why.empty()) why = std::string("it cannot be closed: ") + std::strerror(errno);
    if (why.empty()) {
        std::filesystem::rename(temporary, file, ec);
        if (ec) why = "it cannot be put in place: " + ec.message();
    }
    if (!why.empty()) std::filesystem::remove(temporary, ec);
    return why;
}

std::string NavMeshFile::FileName(std::string_view sceneName) {
    std::string name;
    // Cut to 64 bytes, which keeps the whole file name within 81 characters. A character encoded
    // in several bytes yields one '_' for each.
    for (const char c : sceneName.substr(0, 64)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_';
        name += plain ? c : '_';
    }
    std::uint64_t h = 14695981039346656037ull;
    // Hashes the full, unaltered name, so "a b" and "a_b", or names that differ only after byte
    // 64, get different input. The cast keeps bytes above 127 from being sign-extended where char
    // is signed.
    for (const char c : sceneName) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return fmt::format("{}-{:08x}.navmesh", name, static_cast<std::uint32_t>(h ^ (h >> 32)));
}

}  // namespace tf::engine
