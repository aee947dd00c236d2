#include "platform/services/prefs.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/em_asm.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <date/date.h>
#include <fmt/format.h>
#include <fmt/std.h>
#include <sqlite3.h>

#include "platform/core/engine.h"

namespace tf::engine {

namespace {

constexpr const char* kLockFileName = "tetherfront.lock";
// "TFPR": marks a database file as ours, so that an unrelated database is never taken for a store.
constexpr std::int32_t kApplicationId = 0x54465052;
constexpr int kSchemaVersion = 1;
// How long a write waits for another process's lock before it is kept for later: well inside a frame.
constexpr int kWriteWaitMs = 10;
// Opening and closing are no frame's business: another process of the game may be mid-commit.
constexpr int kOpenWaitMs = 1000;

// A failed step: what and the SQLite code, which tells a damaged file from one we may not touch.
struct DbError {
    int code;
    std::string what;
};

bool IsDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : _db(db) {
        if (int rc = sqlite3_prepare_v2(db, sql, -1, &_s, nullptr); rc != SQLITE_OK)
            throw DbError{rc, fmt::format("{}: {}", sql, sqlite3_errmsg(db))};
    }
    ~Statement() { sqlite3_finalize(_s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    // True while there is a row.
    bool Step() {
        const int rc = sqlite3_step(_s);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw DbError{rc, sqlite3_errmsg(_db)};
    }
    sqlite3_stmt* get() { return _s; }

private:
    sqlite3* _db;
    sqlite3_stmt* _s = nullptr;
};

void Exec(sqlite3* db, const char* sql) {
    char* msg = nullptr;
    if (int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg); rc != SQLITE_OK) {
        DbError e{rc, fmt::format("{}: {}", sql, msg ? msg : sqlite3_errstr(rc))};
        sqlite3_free(msg);
        throw e;
    }
}

std::int64_t QueryInt(sqlite3* db, const char* sql) {
    Statement s(db, sql);
    return s.Step() ? sqlite3_column_int64(s.get(), 0) : 0;
}

std::string ColumnBytes(sqlite3_stmt* s, int col) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(s, col));
    const int n = sqlite3_column_bytes(s, col);
    return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

// SQLite reads a null pointer as NULL whatever the length; an empty key or text must stay a value.
void BindBytes(sqlite3_stmt* s, int index, std::string_view bytes) {
    sqlite3_bind_blob64(s, index, bytes.data() ? bytes.data() : "", bytes.size(), SQLITE_TRANSIENT);
}

enum class Content { Fresh, Ours, Newer };

// Checks that `db` is one of our stores and reads its rows into `values`; throws DbError for anything
// else. An empty database is Fresh; a store of a newer schema is not read.
template <class Map>
Content ReadStore(sqlite3* db, Map& values) {
    const bool fresh = QueryInt(db, "SELECT count(*) FROM sqlite_schema") == 0;
    const std::int64_t appId = QueryInt(db, "PRAGMA application_id");
    const std::int64_t version = QueryInt(db, "PRAGMA user_version");
    if (fresh && appId == 0) return Content::Fresh;
    if (appId != kApplicationId)
        throw DbError{SQLITE_NOTADB, fmt::format("not a preference store (application id {:#x})", appId)};
    if (version > kSchemaVersion) return Content::Newer;
    {
        Statement check(db, "PRAGMA quick_check");
        if (check.Step()) {
            std::string verdict = ColumnBytes(check.get(), 0);
            if (verdict != "ok") throw DbError{SQLITE_CORRUPT, "integrity check: " + verdict};
        }
    }
    Statement rows(db, "SELECT key, value FROM prefs");
    for (std::size_t row = 1; rows.Step(); ++row) {
        sqlite3_stmt* s = rows.get();
        const int keyType = sqlite3_column_type(s, 0);
        if (keyType != SQLITE_BLOB && keyType != SQLITE_TEXT)
            throw DbError{SQLITE_CORRUPT, fmt::format("row {}: the key is not text", row)};
        std::string key = ColumnBytes(s, 0);
        switch (sqlite3_column_type(s, 1)) {
            case SQLITE_INTEGER: {
                const std::int64_t v = sqlite3_column_int64(s, 1);
                if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
                    throw DbError{SQLITE_CORRUPT, fmt::format("row {}: integer {} is out of range", row, v)};
                values.insert_or_assign(std::move(key), static_cast<std::int32_t>(v));
                break;
            }
            case SQLITE_BLOB:
            case SQLITE_TEXT:
                values.insert_or_assign(std::move(key), ColumnBytes(s, 1));
                break;
            default:
                throw DbError{SQLITE_CORRUPT, fmt::format("row {}: the value is neither integer nor text", row)};
        }
    }
    return Content::Ours;
}

// file:<path>?immutable=1, the path percent-encoded where a URI needs it.
std::string ImmutableUri(const std::filesystem::path& file) {
    std::string uri = "file:";
    for (const char c : std::filesystem::absolute(file).string()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '%' || c == '?' || c == '#' || u < 0x21 || u >= 0x7F)
            uri += fmt::format("%{:02X}", u);
        else
            uri += c;
    }
    return uri + "?immutable=1";
}

std::filesystem::path AsideName(const std::filesystem::path& file) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::string stamp = date::format("%Y%m%dT%H%M%SZ", now);
    std::filesystem::path target = file;
    target += ".corrupt-" + stamp;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(target, ec); ++n) {
        target = file;
        target += fmt::format(".corrupt-{}-{}", stamp, n);
    }
    return target;
}

}  // namespace

PrefStore::~PrefStore() {
    CloseDb();
    Unlock();
}

PrefStore::Lock PrefStore::LockFolder(const std::filesystem::path& file, std::chrono::milliseconds wait,
                                      std::string& why) {
    const std::filesystem::path lockFile = file.parent_path() / kLockFileName;
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);  // a read-only folder: lock what is there
    if (fd < 0) {
        why = std::strerror(errno);
        return Lock::Unavailable;
    }
    // Only the wait for another process reads the clock; the game never sees it.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool said = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            why = std::strerror(errno);
            ::close(fd);
            return Lock::Unavailable;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return Lock::Busy;
        }
        if (!said) {
            char pid[32] = {};
            const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
            const std::string holder =
                n > 0 ? fmt::format(" (process {})", std::string_view(pid, static_cast<std::size_t>(n))) : "";
            Log::Warning("data folder {}: in use by another process of the game{}; waiting up to {} s for it",
                         file.parent_path(), holder, std::chrono::duration<double>(wait).count());
            said = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Who holds it, for the message of the next process that waits.
    // A lock file we may not write still locks: the message then names no process.
    const std::string pid = std::to_string(::getpid());
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
        (void)written;
    }
    _lockFd = fd;
    return Lock::Held;
}

void PrefStore::Unlock() {
    if (_lockFd >= 0) ::close(_lockFd);  // closing the file ends its lock
    _lockFd = -1;
}

void PrefStore::CloseDb() {
    if (_db && !_unsaved.empty()) {
        sqlite3_busy_timeout(_db, kOpenWaitMs);
        if (!Flush())
            Log::Error("preference store {}: {} changes could not be saved before it closed", _file, _unsaved.size());
    }
    _unsaved.clear();
    sqlite3_finalize(_upsert);
    sqlite3_finalize(_delete);
    _upsert = _delete = nullptr;
    if (_db) sqlite3_close_v2(_db);
    _db = nullptr;
    _failing = false;
}

void PrefStore::Close() {
    CloseDb();
    Unlock();
    _values.clear();
    _file.clear();
    _readOnly = false;
}

PrefStore::Outcome PrefStore::TryOpen(const std::filesystem::path& file, std::string& why) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return IsDamage(rc) ? Outcome::Unreadable : Outcome::CannotOpen;
    }
    // A file we may not write is opened read-only without a word; every write would then fail.
    if (sqlite3_db_readonly(db, "main") == 1) {
        sqlite3_close_v2(db);
        why = "the file is read-only";
        return Outcome::CannotWrite;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kOpenWaitMs);
    Values values;
    try {
        Exec(db, "PRAGMA synchronous=FULL");
        // Everything is checked with reads first, so a damaged file is not written to before it is moved.
        const Content content = ReadStore(db, values);
        if (content == Content::Newer) {
            // A newer game's store: ours to keep, not to replace.
            why = fmt::format("written by a newer version (schema {}); left untouched",
                              QueryInt(db, "PRAGMA user_version"));
            sqlite3_close_v2(db);
            return Outcome::CannotOpen;
        }
        // WAL: a commit is one append to the log, and a torn append is discarded on the next open.
        Exec(db, "PRAGMA journal_mode=WAL");
        if (content == Content::Fresh) {
            Exec(db, "BEGIN IMMEDIATE");
            Exec(db,
                 "CREATE TABLE IF NOT EXISTS prefs(key BLOB PRIMARY KEY NOT NULL, value NOT NULL) WITHOUT "
                 "ROWID");
            Exec(db, fmt::format("PRAGMA application_id={}", kApplicationId).c_str());
            Exec(db, fmt::format("PRAGMA user_version={}", kSchemaVersion).c_str());
            Exec(db, "COMMIT");
        }
        if (sqlite3_prepare_v2(db,
                               "INSERT INTO prefs(key, value) VALUES(?1, ?2) "
                               "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                               -1, &_upsert, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, "DELETE FROM prefs WHERE key = ?1", -1, &_delete, nullptr) != SQLITE_OK)
            throw DbError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
    } catch (const DbError& e) {
        sqlite3_finalize(_upsert);
        sqlite3_finalize(_delete);
        _upsert = _delete = nullptr;
        sqlite3_close_v2(db);
        why = e.what;
        const int primary = e.code & 0xff;
        // A missing table in a file marked as ours is damage too.
        if (IsDamage(e.code) || primary == SQLITE_ERROR) return Outcome::Unreadable;
        // The log and its index cannot be made beside the file (a read-only folder), or writes are refused.
        if (primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY) return Outcome::CannotWrite;
        return Outcome::CannotOpen;
    }
    sqlite3_busy_timeout(db, kWriteWaitMs);
    _db = db;
    _values = std::move(values);
    return Outcome::Ok;
}

bool PrefStore::TryReadOnly(const std::filesystem::path& file, std::string& why) {
    // Read-only, a write-ahead-log store needs its index beside it, or (in a folder where none can be
    // made) to be opened as immutable.
    for (const bool immutable : {false, true}) {
        sqlite3* db = nullptr;
        const std::string name = immutable ? ImmutableUri(file) : file.string();
        int rc = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY | (immutable ? SQLITE_OPEN_URI : 0), nullptr);
        Values values;
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(db, 1);
            sqlite3_busy_timeout(db, kOpenWaitMs);
            try {
                if (ReadStore(db, values) == Content::Newer) {
                    sqlite3_close_v2(db);
                    why = "written by a newer version; left untouched";
                    return false;
                }
            } catch (const DbError& e) {
                rc = e.code;
                why = e.what;
            }
        } else {
            why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        }
        sqlite3_close_v2(db);
        if (rc == SQLITE_OK) {
            _values = std::move(values);
            why.clear();
            std::error_code ec;
            std::filesystem::path wal = file;
            wal += "-wal";
            if (immutable && std::filesystem::file_size(wal, ec) > 0 && !ec)
                why = "its write-ahead log cannot be read here: the latest changes may be missing";
            return true;
        }
        // No index can be made for the log (SQLITE_READONLY_CANTINIT and kin): try immutable.
        if ((rc & 0xff) != SQLITE_CANTOPEN && (rc & 0xff) != SQLITE_READONLY) return false;
    }
    return false;
}

bool PrefStore::Open(const std::filesystem::path& file, std::chrono::milliseconds lockWait) {
    Close();
    _movedAside.clear();
    _folderInUse = false;
    std::string why;
    switch (LockFolder(file, lockWait, why)) {
        case Lock::Held:
            break;
        case Lock::Busy: {
            _folderInUse = true;
            const double waited = std::chrono::duration<double>(lockWait).count();
            std::string readWhy;
            std::error_code ec;
            if (!std::filesystem::exists(file, ec)) {
                Log::Error(
                    "preference store {}: another process of the game still uses its folder after {} s; "
                    "running without saving",
                    file, waited);
            } else if (TryReadOnly(file, readWhy)) {
                _file = file;
                _readOnly = true;
                Log::Error(
                    "preference store {}: another process of the game still uses its folder after {} s; read "
                    "{} values from it, changes are not saved",
                    file, waited, _values.size());
            } else {
                Log::Error(
                    "preference store {}: another process of the game still uses its folder after {} s, and "
                    "it cannot be read ({}); running without saving",
                    file, waited, readWhy);
            }
            return false;
        }
        case Lock::Unavailable:
            Log::Warning(
                "preference store {}: cannot lock its folder ({}); another process of the game may be "
                "using it at the same time",
                file, why);
            why.clear();
            break;
    }
    Outcome outcome = TryOpen(file, why);
    if (outcome == Outcome::Unreadable) {
        const std::filesystem::path aside = AsideName(file);
        std::error_code ec;
        std::filesystem::rename(file, aside, ec);
        if (ec) {
            Log::Error("preference store {}: {}; could not move it aside ({}), running without saving", file,
                       why, ec.message());
            return false;
        }
        // The log and journal belong with the file they extend; the shared-memory index is rebuilt.
        for (const char* suffix : {"-wal", "-journal"}) {
            std::filesystem::path from = file, to = aside;
            from += suffix;
            to += suffix;
            if (std::filesystem::exists(from, ec)) std::filesystem::rename(from, to, ec);
        }
        std::filesystem::path shm = file;
        shm += "-shm";
        std::filesystem::remove(shm, ec);
        _movedAside = aside;
        Log::Error("preference store {}: {}; moved it to {} and started a fresh store", file, why, aside);
        std::string again;
        outcome = TryOpen(file, again);
        if (outcome != Outcome::Ok) {
            Log::Error("preference store {}: cannot start a fresh store: {}; running without saving", file,
                       again);
            return false;
        }
    } else if (outcome == Outcome::CannotWrite) {
        std::string readWhy;
        if (TryReadOnly(file, readWhy)) {
            _file = file;
            _readOnly = true;
            Log::Error("preference store {}: cannot be written ({}); read {} values from it{}, changes are not saved",
                       file, why, _values.size(), readWhy.empty() ? std::string() : " (" + readWhy + ")");
        } else {
            Log::Error("preference store {}: cannot be written ({}) nor read ({}); running without saving", file,
                       why, readWhy);
        }
        return false;
    } else if (outcome == Outcome::CannotOpen) {
        Log::Error("preference store {}: cannot open it: {}; running without saving", file, why);
        return false;
    }
    _file = file;
    return true;
}

const PrefStore::Value* PrefStore::Find(std::string_view key) const {
    auto it = _values.find(key);
    return it == _values.end() ? nullptr : &it->second;
}

std::int32_t PrefStore::GetInt(std::string_view key, std::int32_t fallback) const {
    const Value* v = Find(key);
    const auto* i = v ? std::get_if<std::int32_t>(v) : nullptr;
    return i ? *i : fallback;
}

std::string PrefStore::GetString(std::string_view key, std::string_view fallback) const {
    const Value* v = Find(key);
    const auto* s = v ? std::get_if<std::string>(v) : nullptr;
    return s ? *s : std::string(fallback);
}

void PrefStore::SetInt(std::string_view key, std::int32_t value) {
    if (auto it = _values.find(key); it != _values.end())
        it->second = value;
    else
        _values.emplace(std::string(key), value);
    Changed(key);
}

void PrefStore::SetString(std::string_view key, std::string_view value) {
    if (auto it = _values.find(key); it != _values.end())
        it->second = std::string(value);
    else
        _values.emplace(std::string(key), std::string(value));
    Changed(key);
}

void PrefStore::DeleteKey(std::string_view key) {
    auto it = _values.find(key);
    if (it == _values.end()) return;
    _values.erase(it);
    Changed(key);
}

void PrefStore::Changed(std::string_view key) {
    // The running game keeps the value even when the disk refuses it; the key waits for the next save.
    if (!_db) return;
    if (_unsaved.find(key) == _unsaved.end()) _unsaved.emplace(key);
    Flush();
}

bool PrefStore::Flush() {
    if (!_db || _unsaved.empty()) return true;
    // One transaction for every waiting key: they reach the file together or not at all.
    int rc = sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    std::string failed;
    if (rc == SQLITE_OK) {
        for (const std::string& key : _unsaved) {
            const Value* v = Find(key);
            sqlite3_stmt* s = v ? _upsert : _delete;
            sqlite3_reset(s);
            BindBytes(s, 1, key);
            if (v) {
                if (const auto* i = std::get_if<std::int32_t>(v))
                    sqlite3_bind_int(s, 2, *i);
                else
                    BindBytes(s, 2, std::get<std::string>(*v));
            }
            rc = sqlite3_step(s);
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
            if (rc != SQLITE_DONE) {
                failed = key;
                break;
            }
            rc = SQLITE_OK;
        }
        if (rc == SQLITE_OK) rc = sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK && !sqlite3_get_autocommit(_db)) sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        // Said once until saving works again: a locked or full disk must not flood the log every write.
        if (!_failing)
            Log::Error("preference store {}: cannot save{}: {}; {} changes wait in memory and are retried with "
                       "the next write",
                       _file, failed.empty() ? std::string() : fmt::format(" \"{}\"", failed), sqlite3_errstr(rc),
                       _unsaved.size());
        _failing = true;
        return false;
    }
    if (_failing) Log::Info("preference store {}: saving again; every waiting change is saved", _file);
    _failing = false;
    _unsaved.clear();
#ifdef __EMSCRIPTEN__
    // In a page the file is in memory: the page's script copies it to the browser's database now.
    EM_ASM({ if (Module.tfStoreCommitted) Module.tfStoreCommitted(); });
#endif
    return true;
}

void Prefs::SetInt(std::string_view key, std::int32_t value) {
    Engine::Require().Get<PrefStore>().SetInt(key, value);
}
std::int32_t Prefs::GetInt(std::string_view key, std::int32_t fallback) {
    return Engine::Require().Get<PrefStore>().GetInt(key, fallback);
}
void Prefs::SetString(std::string_view key, std::string_view value) {
    Engine::Require().Get<PrefStore>().SetString(key, value);
}
std::string Prefs::GetString(std::string_view key, std::string_view fallback) {
    return Engine::Require().Get<PrefStore>().GetString(key, fallback);
}
bool Prefs::HasKey(std::string_view key) {
    return Engine::Require().Get<PrefStore>().HasKey(key);
}
void Prefs::DeleteKey(std::string_view key) {
    Engine::Require().Get<PrefStore>().DeleteKey(key);
}

}  // namespace tf::engine
