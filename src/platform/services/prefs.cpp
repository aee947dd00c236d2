#include "platform/services/prefs.h"

#include <chrono>
#include <limits>
#include <system_error>

#include <date/date.h>
#include <fmt/format.h>
#include <fmt/std.h>
#include <sqlite3.h>

#include "platform/core/engine.h"

namespace tf::engine {

namespace {

// "TFPR": marks a database file as ours, so that an unrelated database is never taken for a store.
constexpr std::int32_t kApplicationId = 0x54465052;
constexpr int kSchemaVersion = 1;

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
}

void PrefStore::CloseDb() {
    sqlite3_finalize(_upsert);
    sqlite3_finalize(_delete);
    _upsert = _delete = nullptr;
    if (_db) sqlite3_close_v2(_db);
    _db = nullptr;
}

void PrefStore::Close() {
    CloseDb();
    _values.clear();
    _file.clear();
}

PrefStore::Outcome PrefStore::TryOpen(const std::filesystem::path& file, std::string& why) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return IsDamage(rc) ? Outcome::Unreadable : Outcome::CannotOpen;
    }
    sqlite3_extended_result_codes(db, 1);
    // Another process of the game may hold the file for a moment while it commits.
    sqlite3_busy_timeout(db, 5000);
    std::unordered_map<std::string, Value, Hash, std::equal_to<>> values;
    try {
        Exec(db, "PRAGMA synchronous=FULL");
        // Everything is checked with reads first, so a damaged file is not written to before it is moved.
        const bool fresh = QueryInt(db, "SELECT count(*) FROM sqlite_schema") == 0;
        const std::int64_t appId = QueryInt(db, "PRAGMA application_id");
        const std::int64_t version = QueryInt(db, "PRAGMA user_version");
        if (!fresh || appId != 0) {
            if (appId != kApplicationId)
                throw DbError{SQLITE_NOTADB,
                              fmt::format("not a preference store (application id {:#x})", appId)};
            if (version > kSchemaVersion) {
                // A newer game's store: ours to keep, not to replace.
                sqlite3_close_v2(db);
                why = fmt::format("written by a newer version (schema {}); left untouched", version);
                return Outcome::CannotOpen;
            }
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
                        if (v < std::numeric_limits<std::int32_t>::min() ||
                            v > std::numeric_limits<std::int32_t>::max())
                            throw DbError{SQLITE_CORRUPT,
                                          fmt::format("row {}: integer {} is out of range", row, v)};
                        values.insert_or_assign(std::move(key), static_cast<std::int32_t>(v));
                        break;
                    }
                    case SQLITE_BLOB:
                    case SQLITE_TEXT:
                        values.insert_or_assign(std::move(key), ColumnBytes(s, 1));
                        break;
                    default:
                        throw DbError{SQLITE_CORRUPT,
                                      fmt::format("row {}: the value is neither integer nor text", row)};
                }
            }
        }
        // WAL: a commit is one append to the log, and a torn append is discarded on the next open.
        Exec(db, "PRAGMA journal_mode=WAL");
        if (fresh) {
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
        // A missing table in a file marked as ours is damage too.
        if (IsDamage(e.code) || (e.code & 0xff) == SQLITE_ERROR) return Outcome::Unreadable;
        return Outcome::CannotOpen;
    }
    _db = db;
    _values = std::move(values);
    return Outcome::Ok;
}

bool PrefStore::Open(const std::filesystem::path& file) {
    Close();
    _movedAside.clear();
    std::string why;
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
    Write(key, Value(value));
}

void PrefStore::SetString(std::string_view key, std::string_view value) {
    Write(key, Value(std::string(value)));
}

void PrefStore::Write(std::string_view key, const Value& value) {
    // The running game keeps the value even when the disk refuses it; the failure is logged.
    if (auto it = _values.find(key); it != _values.end())
        it->second = value;
    else
        _values.emplace(std::string(key), value);
    if (!_db) return;
    sqlite3_reset(_upsert);
    BindBytes(_upsert, 1, key);
    if (const auto* i = std::get_if<std::int32_t>(&value))
        sqlite3_bind_int(_upsert, 2, *i);
    else
        BindBytes(_upsert, 2, std::get<std::string>(value));
    const int rc = sqlite3_step(_upsert);
    sqlite3_reset(_upsert);
    sqlite3_clear_bindings(_upsert);
    if (rc != SQLITE_DONE)
        Log::Error("preference store {}: could not save \"{}\": {}", _file, key, sqlite3_errstr(rc));
}

void PrefStore::DeleteKey(std::string_view key) {
    auto it = _values.find(key);
    if (it == _values.end()) return;
    _values.erase(it);
    if (!_db) return;
    sqlite3_reset(_delete);
    BindBytes(_delete, 1, key);
    const int rc = sqlite3_step(_delete);
    sqlite3_reset(_delete);
    sqlite3_clear_bindings(_delete);
    if (rc != SQLITE_DONE)
        Log::Error("preference store {}: could not delete \"{}\": {}", _file, key, sqlite3_errstr(rc));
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
