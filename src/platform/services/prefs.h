#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace tf::engine {

// The preference store of one engine: 32-bit integers and strings under text keys (any bytes make a
// key). Reads come from an in-memory copy; each write is committed to the file (write-ahead log,
// synchronous=FULL) before the call returns, unless the file is locked by another process: then the
// write waits in memory (a few milliseconds at most, never a frame's worth of seconds) and goes out with
// the next write, Flush() or Close(). Without a file it keeps the values in memory only.
class PrefStore {
public:
    using Value = std::variant<std::int32_t, std::string>;

    PrefStore() = default;
    ~PrefStore();
    PrefStore(const PrefStore&) = delete;
    PrefStore& operator=(const PrefStore&) = delete;

    // Opens (or creates) the store at `file`, replacing what this store held. A file that is not a
    // readable store is moved aside to `<file>.corrupt-<UTC timestamp>` and a fresh store is started.
    // A store that can be read but not written (read-only file or folder) is read, and the game runs
    // on with its values, saving nothing (IsReadOnly). A file that cannot be opened at all (permissions,
    // a newer version) is left untouched and the store runs in memory. Each is logged once as an error;
    // the game goes on either way. Returns true when writes are saved to `file`.
    //
    // One process at a time uses a folder's store: Open takes an advisory lock on `<folder>/tetherfront.lock`
    // and holds it until Close. A second process waits up to `lockWait` for it (saying that it waits),
    // then reads the values and saves nothing (IsReadOnly), saying so: never an update lost unseen.
    static constexpr std::chrono::milliseconds kLockWait{10000};
    bool Open(const std::filesystem::path& file, std::chrono::milliseconds lockWait = kLockWait);
    // Saves what waits (waiting up to a second for a lock), then drops the file and every value.
    void Close();
    // True when writes are saved to File().
    bool IsPersistent() const { return _db != nullptr; }
    // True when the values were read from File() but nothing can be written back.
    bool IsReadOnly() const { return _readOnly; }
    // True when the last Open found the folder in use by another process to the end of its wait.
    bool FolderInUse() const { return _folderInUse; }
    const std::filesystem::path& File() const { return _file; }
    // Where the last unreadable file was moved; empty when none was.
    const std::filesystem::path& MovedAside() const { return _movedAside; }
    // Keys whose latest change has not reached the file yet (it was locked or refused the write).
    std::size_t Unsaved() const { return _unsaved.size(); }
    // Tries to save every waiting change now; true when none is left waiting.
    bool Flush();

    void SetInt(std::string_view key, std::int32_t value);
    void SetString(std::string_view key, std::string_view value);
    // The stored integer, or `fallback` when the key is absent or holds a string.
    std::int32_t GetInt(std::string_view key, std::int32_t fallback = 0) const;
    // The stored string, or `fallback` when the key is absent or holds an integer.
    std::string GetString(std::string_view key, std::string_view fallback = {}) const;
    bool HasKey(std::string_view key) const { return Find(key) != nullptr; }
    void DeleteKey(std::string_view key);
    std::size_t Size() const { return _values.size(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using Values = std::unordered_map<std::string, Value, Hash, std::equal_to<>>;
    const Value* Find(std::string_view key) const;
    void Changed(std::string_view key);
    enum class Outcome { Ok, Unreadable, CannotWrite, CannotOpen };
    Outcome TryOpen(const std::filesystem::path& file, std::string& why);
    bool TryReadOnly(const std::filesystem::path& file, std::string& why);
    void CloseDb();
    enum class Lock { Held, Busy, Unavailable };
    Lock LockFolder(const std::filesystem::path& file, std::chrono::milliseconds wait, std::string& why);
    void Unlock();

    Values _values;
    std::unordered_set<std::string, Hash, std::equal_to<>> _unsaved;
    std::filesystem::path _file;
    std::filesystem::path _movedAside;
    sqlite3* _db = nullptr;
    sqlite3_stmt* _upsert = nullptr;
    sqlite3_stmt* _delete = nullptr;
    bool _readOnly = false;
    int _lockFd = -1;  // the folder's lock file, locked, while the store is open
    bool _folderInUse = false;
    bool _failing = false;  // the last save failed and said so; the next success says so too
};

// The current engine's preference store, as game code calls it.
struct Prefs {
    static void SetInt(std::string_view key, std::int32_t value);
    static std::int32_t GetInt(std::string_view key, std::int32_t fallback = 0);
    static void SetString(std::string_view key, std::string_view value);
    static std::string GetString(std::string_view key, std::string_view fallback = {});
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
};

}  // namespace tf::engine
