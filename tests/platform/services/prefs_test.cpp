/*
 * Checks that the SQLite-backed preference store keeps what it says it has saved. A store reads
 * its file into memory on opening, answers reads from there and writes changes through to disk;
 * changes it cannot write yet wait and are counted by Unsaved. The tests drive this through
 * reopening, forked child processes, a held database lock, missing permissions, SIGKILL and
 * damaged files. One store at a time owns a folder, so a test must close or destroy a store before
 * another can open the same folder for writing. Prefs is a static front for the store of the
 * current engine.
 */
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/services/services.h"
#include "support/test_engine.h"
#include "temp_dir.h"

namespace tf::engine {
namespace {

// Each key's position in this list doubles as its stored integer, so the order must stay the same
// between the write loop and the read loop. Keys must be distinct, since the tests expect two
// entries per key: 14 keys give a size of 28. "nul" stands beside the ten-byte key with a zero
// byte inside, because code that stopped at the zero would merge the two.
const std::vector<std::string>& OddKeys() {
    static const std::vector<std::string> keys = {
        "LevelKey",
        "",
        " ",
        "with space",
        "a/b/c",
        "\\back\\slash",
        "Ünïcödé ключ 鍵 🎮",
        "quote'\"`",
        "'); DROP TABLE prefs; --",
        "%s%n{}",
        std::string("nul\0inside", 10),
        "nul",
        std::string(2000, 'k'),
        "\xff\xfe not utf-8",
    };
    return keys;
}

// Finds the files an unreadable store was renamed to. A moved write-ahead log ending in "-wal" is
// left out, so the result counts stores, not the files belonging to them.
std::vector<std::filesystem::path> AsideFiles(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().starts_with("prefs.sqlite.corrupt-") &&
            !e.path().filename().string().ends_with("-wal"))
            out.push_back(e.path());
    return out;
}

// Changes the database behind the store's back. sqlite3_open creates a missing file, so this can
// also build one from nothing. No PrefStore should have the file open meanwhile. The failed ASSERT
// leaves only this helper, not the calling test, and sqlite3_free accepts the null left when there
// was no error.
void RawExec(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

TEST(PrefStore, AnyTextIsAKeyAndSurvivesReopening) {
    test::TestEngine engine;
    test::TempDir dir;
    const auto file = dir / "prefs.sqlite";
    {
        PrefStore store;
        ASSERT_TRUE(store.Open(file));
        int i = 0;
        for (const std::string& key : OddKeys()) {
            store.SetInt(key, i);
            store.SetString("s:" + key, key);
            ++i;
        }
        EXPECT_EQ(store.Size(), 2 * OddKeys().size());
    }
    // The inner scope has destroyed the first store by now, so the folder is free and these values
    // can come only from the file.
    PrefStore again;
    ASSERT_TRUE(again.Open(file));
    EXPECT_EQ(again.Size(), 2 * OddKeys().size());
    int i = 0;
    for (const std::string& key : OddKeys()) {
        SCOPED_TRACE(testing::PrintToString(key));
        EXPECT_TRUE(again.HasKey(key));
        EXPECT_EQ(again.GetInt(key, -1), i);
        EXPECT_EQ(again.GetString("s:" + key, "?"), key);
        ++i;
    }
    // Odd keys must not merely survive; they must do so without a warning on writing or reading.
    EXPECT_TRUE(engine.Log().Texts(spdlog::level::warn).empty());
}

TEST(PrefStore, ValuesTypesAndDefaults) {
    test::TestEngine engine;
    test::TempDir dir;
    const auto file = dir / "prefs.sqlite";
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    {
        PrefStore store;
        ASSERT_TRUE(store.Open(file));
        store.SetInt("min", kMin);
        store.SetInt("max", kMax);
        store.SetInt("zero", 0);
        store.SetString("text", "12");
        store.SetString("empty", "");
        store.SetInt("changes", 5);
        store.SetString("changes", "now text");
        store.SetInt("gone", 1);
        store.DeleteKey("gone");
        store.DeleteKey("never there");
    }
    PrefStore s;
    ASSERT_TRUE(s.Open(file));
    // One row per key, read back both ways. A value of the other type counts as present but yields
    // the default: "text" holds "12", yet GetInt gives 77 and not 12. An empty string is a real
    // value, so it returns empty and not "d".
    struct Case {
        const char* key;
        bool has;
        std::int32_t asInt;    // with default 77
        std::string asString;  // with default "d"
    } cases[] = {
        {"min", true, kMin, "d"}, {"max", true, kMax, "d"},        {"zero", true, 0, "d"},
        {"text", true, 77, "12"}, {"empty", true, 77, ""},         {"changes", true, 77, "now text"},
        {"gone", false, 77, "d"}, {"never there", false, 77, "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(s.HasKey(c.key), c.has);
        EXPECT_EQ(s.GetInt(c.key, 77), c.asInt);
        EXPECT_EQ(s.GetString(c.key, "d"), c.asString);
    }
}

// Shows that the front follows engine lifetime: while b lives it hides a, and once b is gone calls
// reach a's store again. The value x is 1 in a's memory and 2 in b's file, so each read tells
// which store answered.
TEST(PrefStore, FacadeUsesTheCurrentEnginesStore) {
    test::TempDir dir;
    test::TestEngine a;
    Prefs::SetInt("x", 1);  // no data directory: memory only
    EXPECT_FALSE(a->Get<PrefStore>().IsPersistent());
    {
        test::TestEngine b;  // current while it lives
        EXPECT_FALSE(Prefs::HasKey("x"));
        ConfigureServices(*b, {.dataDir = dir.Path()});
        EXPECT_TRUE(b->Get<PrefStore>().IsPersistent());
        Prefs::SetInt("x", 2);
        Prefs::SetString("name", "Level 2");
    }
    // Still 1: b wrote its 2 to its own store, and a has not opened that folder yet.
    EXPECT_EQ(Prefs::GetInt("x", 0), 1);
    EXPECT_FALSE(Prefs::HasKey("name"));
    ConfigureServices(*a, {.dataDir = dir.Path()});  // opening a file replaces the memory values
    EXPECT_EQ(Prefs::GetInt("x", 0), 2);
    EXPECT_EQ(Prefs::GetString("name", ""), "Level 2");
    Prefs::DeleteKey("name");
    EXPECT_FALSE(Prefs::HasKey("name"));
}

// Runs `body` in a child process with an engine of its own; returns its exit status.
template <class F>
int InChild(F body) {
    // After fork both processes run on from here. The child runs the body and must leave through
    // _exit; the parent skips the block and waits.
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 1;
        try {
            EngineOptions o;
            // The child's log goes to a sink that discards it; a body that wants to inspect
            // messages attaches its own capture.
            o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
            Engine e(o);
            // Makes this engine the current one, so Prefs calls in the body reach its store and
            // not that of an engine copied from the parent.
            Engine::Scope scope(e);
            code = body(e);
        } catch (...) {
            // An exception must not escape, or the child would unwind into its copy of the test
            // runner. Code 2 marks this case, so bodies should return other numbers.
            code = 2;
        }
        // Returning would make the child go on with the remaining tests. The child's engine is
        // already gone, as it lives inside the try block, but objects copied from the parent are
        // not destroyed: the copied TempDir, for one, gets no chance to delete the folder the
        // parent still uses.
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status; -1 keeps it apart from the 0 to 255 a normal
    // exit can give.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PrefStore, ValueWrittenByOneProcessIsReadByTheNext) {
    test::TempDir dir;
    const int code = InChild([&](Engine& e) {
        ConfigureServices(e, {.dataDir = dir.Path()});
        Prefs::SetInt("StartsCount", 3);
        Prefs::SetString("FirstPlayDate", "01/05/2024");
        return 0;  // _exit: no destructor gets to flush anything
    });
    ASSERT_EQ(code, 0);
    const int second = InChild([&](Engine& e) {
        ConfigureServices(e, {.dataDir = dir.Path()});
        // The second process has to see the first one's values before it adds its own; 3 reports a
        // mismatch to the parent.
        if (Prefs::GetInt("StartsCount", 0) != 3 || Prefs::GetString("FirstPlayDate", "") != "01/05/2024")
            return 3;
        Prefs::SetInt("StartsCount", 4);
        return 0;
    });
    ASSERT_EQ(second, 0);
    test::TestEngine engine;
    ConfigureServices(*engine, {.dataDir = dir.Path()});
    EXPECT_EQ(Prefs::GetInt("StartsCount", 0), 4);
}

TEST(PrefStore, OneProcessAtATimeUsesADataFolderTheNextReadsAndSavesNothingSayingSo) {
    test::TempDir dir;
    test::TestEngine engine;
    ConfigureServices(*engine, {.dataDir = dir.Path()});
    Prefs::SetInt("StartsCount", 1);
    // A second run while this one holds the folder: it may read, never write (two runs used to end with
    // StartsCount 1, each having read 0).
    const int child = InChild([&](Engine& e) {
        // A wait of zero makes the child give up at once; the parent holds the folder for as long
        // as it waits for the child, so a longer wait could not succeed.
        ConfigureServices(e, {.dataDir = dir.Path(), .dataLockWait = std::chrono::milliseconds(0)});
        const auto& prefs = e.Get<PrefStore>();
        if (!prefs.IsReadOnly() || !prefs.FolderInUse() || Prefs::GetInt("StartsCount", 0) != 1) return 3;
        // The read-only run gets no analytics output either, so it cannot append to the file of
        // the run that owns the folder.
        if (!e.Get<AnalyticsService>().Output().empty()) return 4;
        Prefs::SetInt("StartsCount", 2);
        return 0;
    });
    ASSERT_EQ(child, 0);
    EXPECT_EQ(Prefs::GetInt("StartsCount", 0), 1);
    // Takes the value from 1 to 2 after the child's attempt, so the second store can show that it
    // reads the owner's latest value.
    Prefs::SetInt("StartsCount", Prefs::GetInt("StartsCount", 0) + 1);

    // The same within one process: a second store of the folder waits, then says that it saves nothing.
    PrefStore second;
    EXPECT_FALSE(second.Open(dir / "prefs.sqlite", std::chrono::milliseconds(0)));
    EXPECT_TRUE(second.IsReadOnly());
    EXPECT_EQ(second.GetInt("StartsCount", 0), 2);
    EXPECT_TRUE(
        engine.Log().Contains("another process of the game still uses its folder after 0 s; read 1 values "
                              "from it, changes are not saved"));
    // Once the first lets go, the folder is free.
    engine->Get<PrefStore>().Close();
    // The same object may be opened again after a failed Open, and now becomes the writer.
    EXPECT_TRUE(second.Open(dir / "prefs.sqlite", std::chrono::milliseconds(0)));
    EXPECT_EQ(second.GetInt("StartsCount", 0), 2);
    second.SetInt("StartsCount", 3);
    second.Close();
    const int last = InChild([&](Engine& e) {
        ConfigureServices(e, {.dataDir = dir.Path(), .dataLockWait = std::chrono::milliseconds(0)});
        return e.Get<PrefStore>().IsPersistent() && Prefs::GetInt("StartsCount", 0) == 3 ? 0 : 3;
    });
    EXPECT_EQ(last, 0);
}

TEST(PrefStore, KilledWhileWritingLosesNoReportedWrite) {
    test::TempDir dir;
    int fds[2];
    // Carries the number of each saved round from child to parent. Once a number is in the pipe it
    // outlives the child, so the parent knows exactly what had been promised when the kill came.
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        PrefStore store;
        if (!store.Open(dir / "prefs.sqlite")) _exit(3);
        // Has no end of its own: the child leaves by the kill, or by _exit if the pipe fails. It
        // must never fall through into the parent's code below.
        for (std::int32_t i = 0;; ++i) {
            store.SetInt(fmt::format("k{}", i), i);
            // The length changes with i, so a mixed-up or cut value shows: round 701 writes one
            // byte, round 699 writes 699.
            store.SetString(fmt::format("s{}", i), std::string(static_cast<std::size_t>(i % 700), 'v'));
            if (store.Unsaved() != 0) continue;  // not on disk yet: not reported
            if (write(fds[1], &i, sizeof i) != sizeof i) _exit(4);
        }
    }
    // The parent has to drop its copy of the write end, or the read loop after the kill would
    // never see the end of the pipe and would hang.
    close(fds[1]);
    std::vector<std::int32_t> reported;
    std::int32_t v;
    while (reported.size() < 200 && read(fds[0], &v, sizeof v) == sizeof v) reported.push_back(v);
    // Sent without warning while the child is still writing, so the store gets no chance to close
    // or tidy up.
    kill(pid, SIGKILL);
    while (read(fds[0], &v, sizeof v) == sizeof v) reported.push_back(v);  // ends when the child is gone
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Had the child left through _exit, it would have failed on its own and the kill would have
    // tested nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own, status " << status;
    ASSERT_GE(reported.size(), 200u);

    test::TestEngine engine;
    PrefStore store;
    ASSERT_TRUE(store.Open(dir / "prefs.sqlite"));
    // What a killed writer leaves behind must be recovered in place, not taken for damage and
    // moved aside.
    EXPECT_TRUE(store.MovedAside().empty());
    EXPECT_TRUE(AsideFiles(dir.Path()).empty());
    for (std::int32_t i : reported) {
        ASSERT_EQ(store.GetInt(fmt::format("k{}", i), -1), i);
        ASSERT_EQ(store.GetString(fmt::format("s{}", i), "?"),
                  std::string(static_cast<std::size_t>(i % 700), 'v'));
    }
    EXPECT_TRUE(engine.Log().Texts(spdlog::level::warn).empty());
}

// Another process holding the store's write lock until told to let go.
class LockHolder {
public:
    // Uses two pipes: _held brings the child's answer back, _release tells it to finish. The
    // constructor blocks until that answer comes, so on return the lock is either held or known to
    // have failed; check Locked before relying on it.
    explicit LockHolder(const std::filesystem::path& file) {
        if (pipe(_held) != 0 || pipe(_release) != 0) throw std::runtime_error("pipe");
        _pid = fork();
        if (_pid == 0) {
            sqlite3* db = nullptr;
            char c = 0;
            // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would put it off until
            // the first write, and the store under test would meet no lock.
            const bool locked = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                                sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
            c = locked ? 'y' : 'n';
            // The child sits in this read, with its transaction open, until Release sends a byte.
            if (write(_held[1], &c, 1) != 1 || read(_release[0], &c, 1) != 1) _exit(3);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            _exit(0);
        }
        char c = 0;
        _locked = read(_held[0], &c, 1) == 1 && c == 'y';
    }
    ~LockHolder() { Release(); }
    bool Locked() const { return _locked; }
    // Can be called more than once, since _pid is 0 after the first time; the destructor relies on
    // that. It waits for the child to end, so the lock is gone when this returns.
    void Release() {
        if (_pid <= 0) return;
        const char c = 'r';
        // If the child cannot be told, it is killed, so that the wait below still ends.
        if (write(_release[1], &c, 1) != 1) kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
        for (int fd : {_held[0], _held[1], _release[0], _release[1]}) close(fd);
        _pid = 0;
    }

private:
    // In each pair, index 0 is the read end and index 1 the write end.
    int _held[2]{}, _release[2]{};
    pid_t _pid = 0;
    bool _locked = false;
};

TEST(PrefStore, WritesToAStoreLockedByAnotherProcessWaitInMemoryWithoutStalling) {
    test::TestEngine engine;
    test::TempDir dir;
    const auto file = dir / "prefs.sqlite";
    // Opened before the lock is taken, so only the writes meet it and not the opening.
    PrefStore store;
    ASSERT_TRUE(store.Open(file));
    store.SetInt("before", 1);
    {
        LockHolder other(file);
        ASSERT_TRUE(other.Locked());
        const auto started = std::chrono::steady_clock::now();
        store.SetInt("a", 1);
        store.SetString("b", "x");
        store.DeleteKey("before");
        // Each write used to wait five seconds for the lock; the bound is loose, the point is "not seconds".
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        // The three are a, b and the deletion of "before": a deletion waits like any other change,
        // while reads already show all of them.
        EXPECT_EQ(store.Unsaved(), 3u);
        EXPECT_EQ(store.GetInt("a", 0), 1);
        EXPECT_FALSE(store.HasKey("before"));
        // A lock is a passing trouble, so the store still counts as persistent although nothing
        // can be written now.
        EXPECT_TRUE(store.IsPersistent());
        EXPECT_FALSE(store.Flush());
        const auto errors = engine.Log().Texts(spdlog::level::err);
        ASSERT_EQ(errors.size(), 1u);  // said once, not once per write
        EXPECT_NE(errors[0].find("database is locked"), std::string::npos) << errors[0];
    }
    store.SetInt("c", 3);  // the next write takes every waiting change with it
    EXPECT_EQ(store.Unsaved(), 0u);
    // The recovery is logged too, matching the single error logged when saving stopped.
    EXPECT_TRUE(engine.Log().Contains("saving again"));
    {
        LockHolder other(file);
        ASSERT_TRUE(other.Locked());
        store.SetInt("d", 4);
        // Leaves one change waiting on purpose, so that Close has something to save once the lock
        // is gone.
        EXPECT_EQ(store.Unsaved(), 1u);
    }
    store.Close();  // saves what waits
    PrefStore again;
    ASSERT_TRUE(again.Open(file));
    EXPECT_EQ(again.GetInt("a", 0), 1);
    EXPECT_EQ(again.GetString("b", ""), "x");
    EXPECT_EQ(again.GetInt("c", 0), 3);
    EXPECT_EQ(again.GetInt("d", 0), 4);
    EXPECT_FALSE(again.HasKey("before"));
}

TEST(PrefStore, AStoreThatCannotBeWrittenIsStillReadAndSaysOnceThatItCannotSave) {
    // Permissions bind only an ordinary user: as root, the child becomes one.
    constexpr uid_t kNobody = 65534;
    // Each row blocks writing in another way: through the folder, where SQLite cannot create its
    // side files, or through the file itself.
    struct Case {
        const char* name;
        mode_t dirMode, fileMode;
        bool fileOwnedByUser;
    } cases[] = {
        // The file may be written, but its log and index cannot be made beside it.
        {"read-only folder", 0555, 0644, true},
        {"read-only file", 0777, 0444, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir / "prefs.sqlite";
        {
            PrefStore s;
            ASSERT_TRUE(s.Open(file));
            s.SetInt("a", 7);
            s.SetString("s", "kept");
        }
        // The closed store must have removed its shared index. Were it still there, the read-only
        // folder would not force SQLite to create one.
        ASSERT_FALSE(std::filesystem::exists(dir / "prefs.sqlite-shm"));
        const bool root = geteuid() == 0;
        // Under root the file is handed to the user the child becomes, so mode 0644 lets that user
        // write it and only the folder stands in the way.
        if (root && c.fileOwnedByUser) {
            ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
        }
        ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
        ASSERT_EQ(chmod(dir.Path().c_str(), c.dirMode), 0);
        const std::string original = test::ReadFile(file);
        const int code = InChild([&](Engine& e) {
            // The group goes first: once the user id is given up, the process may no longer change
            // its group. Each failed step below returns its own number, so the exit code tells
            // which one it was.
            if (root && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) return 10;
            LogCapture log(e);
            PrefStore store;
            if (store.Open(file)) return 11;  // true would promise saving
            if (!store.IsReadOnly() || store.IsPersistent() || store.File() != file) return 12;
            if (store.GetInt("a", 0) != 7 || store.GetString("s", "") != "kept") return 13;
            store.SetInt("a", 8);
            store.SetString("new", "n");
            // The change is visible in memory but not counted as waiting, since there is no later
            // moment at which it could be saved.
            if (store.GetInt("a", 0) != 8 || store.Unsaved() != 0) return 14;
            const auto errors = log.Texts(spdlog::level::err);
            if (errors.size() != 1 || errors[0].find("cannot be written") == std::string::npos) return 15;
            return 0;
        });
        EXPECT_EQ(code, 0);
        // The permissions come back before the checks, so the store can be opened for writing
        // again and the temporary folder can be removed.
        chmod(dir.Path().c_str(), 0700);
        chmod(file.c_str(), 0644);
        // Compares bytes, not values, so even a rewrite with the same content would show.
        EXPECT_EQ(test::ReadFile(file), original);
        PrefStore store;
        ASSERT_TRUE(store.Open(file));
        EXPECT_EQ(store.GetInt("a", 0), 7);
    }
}

// The two halves of scripts/prefs-kill, which runs them (never part of the test run): a writer that is
// killed at a random moment, then a check of the store it leaves. Keys k0..k999 and s0..s999 take the
// write count i at k(i % 1000) and "i:" plus i % 700 bytes at s(i % 1000); every write the writer
// reported on standard output ("ack i", printed once the store says it is saved) must be there, or a
// later one of the same key.
std::filesystem::path KillDir() {
    const char* d = std::getenv("TF_PREFS_KILL_DIR");
    return d ? d : "";
}
// The text names its own write, so a string can be matched to the count that made it: 1401 gives
// "1401:" and one v, as 1401 % 700 is 1.
std::string KillText(std::int64_t i) { return std::to_string(i) + ":" + std::string(static_cast<std::size_t>(i % 700), 'v'); }

// GoogleTest skips tests with the DISABLED_ prefix unless told to run them, which suits a loop
// that ends only when the process is killed.
TEST(PrefStoreUnderKill, DISABLED_Writer) {
    ASSERT_FALSE(KillDir().empty()) << "set TF_PREFS_KILL_DIR";
    test::TestEngine engine;
    PrefStore store;
    ASSERT_TRUE(store.Open(KillDir() / "prefs.sqlite"));
    // Goes on from the stored count, so repeated rounds over one folder form a single rising
    // sequence.
    for (std::int32_t i = store.GetInt("next", 0);; ++i) {
        const std::string n = std::to_string(i % 1000);
        store.SetInt("k" + n, i);
        store.SetString("s" + n, KillText(i));
        // Written last: once next is i + 1, both values of write i were set before it.
        store.SetInt("next", i + 1);
        if (store.Unsaved() == 0) std::printf("ack %d\n", i);
        // Pushes the line out at once; an acknowledgement still in the stdio buffer would die with
        // the process and its write would go unchecked.
        std::fflush(stdout);
    }
}

TEST(PrefStoreUnderKill, DISABLED_Check) {
    ASSERT_FALSE(KillDir().empty()) << "set TF_PREFS_KILL_DIR";
    test::TestEngine engine;
    PrefStore store;
    ASSERT_TRUE(store.Open(KillDir() / "prefs.sqlite"));
    EXPECT_TRUE(store.MovedAside().empty());
    EXPECT_TRUE(AsideFiles(KillDir()).empty());
    EXPECT_TRUE(engine.Log().Texts(spdlog::level::warn).empty());
    std::ifstream acks(KillDir() / "acks");
    // Stays -1 when nothing was acknowledged; the loop over the writes then runs zero times and a
    // next of 0 still passes.
    std::int64_t last = -1;
    for (std::string word; acks >> word;) {
        std::int64_t i = 0;
        if (word == "ack" && acks >> i) last = std::max(last, i);
    }
    std::printf("last acknowledged write %lld, next %d\n", static_cast<long long>(last), store.GetInt("next", 0));
    EXPECT_GT(store.GetInt("next", 0), last);
    // Every acknowledged write of this round and the rounds before: the last 1000 still own their keys.
    for (std::int64_t i = std::max<std::int64_t>(0, last - 999); i <= last; ++i) {
        const std::string n = std::to_string(i % 1000);
        const std::int32_t k = store.GetInt("k" + n, -1);
        // A later write may have reused the key. With i = 2500, k500 may hold 2500 or 3500, but
        // never 1500 and never a number with another remainder.
        ASSERT_TRUE(k >= i && k % 1000 == i % 1000) << "k" << n << " = " << k << ", acknowledged " << i;
        // The number is written before its string. If k500 is already 3500, s500 may still be the
        // text of 2500, which is enough while 2500 is the acknowledged write. If k500 is 2500
        // itself, the string must match exactly.
        const std::string s = store.GetString("s" + n, "?");
        // Killed between a later write's two keys, the string may still be the one before it.
        ASSERT_TRUE(s == KillText(k) || (k - 1000 >= i && s == KillText(k - 1000)))
            << "s" << n << " = " << s.substr(0, 20) << ", k" << n << " = " << k;
    }
}

// Builds a file that must not be taken for a store; returns nothing, the file is at `file`.
using Maker = void (*)(const std::filesystem::path& file);

TEST(PrefStore, UnreadableFileIsMovedAsideNeverOverwritten) {
    // Each maker builds one kind of bad file, and why is the piece of text the logged error must
    // contain to show that the right reason was found.
    struct Case {
        const char* name;
        Maker make;
        const char* why;  // in the logged error
    } cases[] = {
        {"plain text", [](const auto& f) { test::WriteFile(f, std::string(3000, 't')); },
         "file is not a database"},
        {"damaged header",
         [](const auto& f) {
             // The first 16 bytes are the correct SQLite signature, including its closing zero, so
             // the file passes for a database until the rest of the header is read.
             test::WriteFile(f, std::string("SQLite format 3\0", 16) + std::string(5000, '\xab'));
         },
         "not a database"},
        {"foreign database",
         [](const auto& f) { RawExec(f, "CREATE TABLE other(x); INSERT INTO other VALUES(1);"); },
         "not a preference store"},
        {"store without its table",
         [](const auto& f) {
             {
                 // The inner scope closes the store before the file is altered from outside, here
                 // and in the makers below.
                 PrefStore s;
                 s.Open(f);
                 s.SetInt("a", 1);
             }
             RawExec(f, "DROP TABLE prefs;");
         },
         "no such table"},
        {"value of another type",
         [](const auto& f) {
             {
                 PrefStore s;
                 s.Open(f);
                 s.SetInt("a", 1);
             }
             // X'62' is the one-byte key "b" as a blob, and 2.5 is a real number, which the store
             // has no type for.
             RawExec(f, "INSERT INTO prefs VALUES(X'62', 2.5);");
         },
         "neither integer nor text"},
        {"integer out of range",
         [](const auto& f) {
             {
                 PrefStore s;
                 s.Open(f);
             }
             // 4294967296 is 2^32, far above the int32 limit of 2147483647. Cut to 32 bits it
             // would read as 0, a believable but false value.
             RawExec(f, "INSERT INTO prefs VALUES(X'62', 4294967296);");
         },
         "out of range"},
        {"damaged page",
         [](const auto& f) {
             {
                 PrefStore s;
                 s.Open(f);
                 // Fifty values of 100 bytes exceed 4096 bytes, so the file is sure to have
                 // content beyond that offset for the damage below.
                 for (int i = 0; i < 50; ++i) s.SetString("key" + std::to_string(i), std::string(100, 'x'));
             }
             std::string bytes = test::ReadFile(f);
             ASSERT_GT(bytes.size(), 4096u + 64u);
             // Only 64 bytes from offset 4096 on are spoiled. The header before them stays intact,
             // so the damage shows only when the content is read.
             for (std::size_t i = 4096; i < 4096 + 64; ++i) bytes[i] = '\x7f';
             test::WriteFile(f, bytes);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestEngine engine;
        test::TempDir dir;
        const auto file = dir / "prefs.sqlite";
        c.make(file);
        // With no write-ahead log left, the main file holds everything, and comparing its bytes
        // alone is enough.
        ASSERT_FALSE(std::filesystem::exists(dir / "prefs.sqlite-wal"));
        const std::string original = test::ReadFile(file);

        PrefStore store;
        EXPECT_TRUE(store.Open(file));
        EXPECT_TRUE(store.IsPersistent());
        // Nothing is salvaged: the new store starts empty even where the old file still held a
        // readable "a".
        EXPECT_FALSE(store.HasKey("a"));
        const auto aside = AsideFiles(dir.Path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(store.MovedAside(), aside[0]);
        // The old file is kept byte for byte under its new name, so its content is not lost.
        EXPECT_EQ(test::ReadFile(aside[0]), original);
        const auto errors = engine.Log().Texts(spdlog::level::err);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(file.string()), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.why), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(aside[0].string()), std::string::npos) << errors[0];

        store.SetInt("fresh", 9);  // the fresh store works and persists
        store.Close();             // one store of a folder at a time
        PrefStore again;
        ASSERT_TRUE(again.Open(file));
        EXPECT_EQ(again.GetInt("fresh", 0), 9);
        // Still one: the replacement opens normally and is not moved aside in its turn.
        EXPECT_EQ(AsideFiles(dir.Path()).size(), 1u);
    }
}

// SQLite takes a file of zero length as an empty database, so this is a first start and not
// damage: nothing is moved and nothing is logged as a warning.
TEST(PrefStore, EmptyFileIsAFreshStore) {
    test::TestEngine engine;
    test::TempDir dir;
    test::WriteFile(dir / "prefs.sqlite", "");
    PrefStore store;
    ASSERT_TRUE(store.Open(dir / "prefs.sqlite"));
    EXPECT_TRUE(AsideFiles(dir.Path()).empty());
    EXPECT_TRUE(engine.Log().Texts(spdlog::level::warn).empty());
}

TEST(PrefStore, NewerStoreIsLeftUntouchedAndTheGameRunsInMemory) {
    test::TestEngine engine;
    test::TempDir dir;
    const auto file = dir / "prefs.sqlite";
    {
        PrefStore s;
        s.Open(file);
        s.SetInt("a", 1);
    }
    // user_version is a number SQLite keeps in the file header for the application's use; raising
    // it makes the store look newer than this code knows.
    RawExec(file, "PRAGMA user_version=99;");
    const std::string original = test::ReadFile(file);
    PrefStore store;
    // Unlike a damaged file, this one is neither replaced nor renamed. Open returns false, later
    // changes live only in memory, and the bytes on disk stay as they were.
    EXPECT_FALSE(store.Open(file));
    EXPECT_FALSE(store.IsPersistent());
    store.SetInt("a", 2);
    EXPECT_EQ(store.GetInt("a", 0), 2);
    EXPECT_EQ(test::ReadFile(file), original);
    EXPECT_TRUE(AsideFiles(dir.Path()).empty());
    EXPECT_TRUE(engine.Log().Contains("newer version"));
}

}  // namespace
}  // namespace tf::engine
