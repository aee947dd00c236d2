#include <csignal>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/services/services.h"
#include "support/test_engine.h"
#include "temp_dir.h"

namespace tf::engine {
namespace {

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

std::vector<std::filesystem::path> AsideFiles(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().starts_with("prefs.sqlite.corrupt-") &&
            !e.path().filename().string().ends_with("-wal"))
            out.push_back(e.path());
    return out;
}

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
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 1;
        try {
            EngineOptions o;
            o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
            Engine e(o);
            Engine::Scope scope(e);
            code = body(e);
        } catch (...) {
            code = 2;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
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

TEST(PrefStore, KilledWhileWritingLosesNoReportedWrite) {
    test::TempDir dir;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        PrefStore store;
        if (!store.Open(dir / "prefs.sqlite")) _exit(3);
        for (std::int32_t i = 0;; ++i) {
            // GCC 12 at -O2 takes "x" + std::string for an overlapping copy (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
            store.SetInt("k" + std::to_string(i), i);
            store.SetString("s" + std::to_string(i), std::string(static_cast<std::size_t>(i % 700), 'v'));
#pragma GCC diagnostic pop
            if (write(fds[1], &i, sizeof i) != sizeof i) _exit(4);
        }
    }
    close(fds[1]);
    std::vector<std::int32_t> reported;
    std::int32_t v;
    while (reported.size() < 200 && read(fds[0], &v, sizeof v) == sizeof v) reported.push_back(v);
    kill(pid, SIGKILL);
    while (read(fds[0], &v, sizeof v) == sizeof v) reported.push_back(v);  // ends when the child is gone
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own, status " << status;
    ASSERT_GE(reported.size(), 200u);

    test::TestEngine engine;
    PrefStore store;
    ASSERT_TRUE(store.Open(dir / "prefs.sqlite"));
    EXPECT_TRUE(store.MovedAside().empty());
    EXPECT_TRUE(AsideFiles(dir.Path()).empty());
    for (std::int32_t i : reported) {
        // GCC 12 at -O2 takes "x" + std::string for an overlapping copy (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        ASSERT_EQ(store.GetInt("k" + std::to_string(i), -1), i);
        ASSERT_EQ(store.GetString("s" + std::to_string(i), "?"),
                  std::string(static_cast<std::size_t>(i % 700), 'v'));
#pragma GCC diagnostic pop
    }
    EXPECT_TRUE(engine.Log().Texts(spdlog::level::warn).empty());
}

// Builds a file that must not be taken for a store; returns nothing, the file is at `file`.
using Maker = void (*)(const std::filesystem::path& file);

TEST(PrefStore, UnreadableFileIsMovedAsideNeverOverwritten) {
    struct Case {
        const char* name;
        Maker make;
        const char* why;  // in the logged error
    } cases[] = {
        {"plain text", [](const auto& f) { test::WriteFile(f, std::string(3000, 't')); },
         "file is not a database"},
        {"damaged header",
         [](const auto& f) {
             test::WriteFile(f, std::string("SQLite format 3\0", 16) + std::string(5000, '\xab'));
         },
         "not a database"},
        {"foreign database",
         [](const auto& f) { RawExec(f, "CREATE TABLE other(x); INSERT INTO other VALUES(1);"); },
         "not a preference store"},
        {"store without its table",
         [](const auto& f) {
             {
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
             RawExec(f, "INSERT INTO prefs VALUES(X'62', 2.5);");
         },
         "neither integer nor text"},
        {"integer out of range",
         [](const auto& f) {
             {
                 PrefStore s;
                 s.Open(f);
             }
             RawExec(f, "INSERT INTO prefs VALUES(X'62', 4294967296);");
         },
         "out of range"},
        {"damaged page",
         [](const auto& f) {
             {
                 PrefStore s;
                 s.Open(f);
                 for (int i = 0; i < 50; ++i) s.SetString("key" + std::to_string(i), std::string(100, 'x'));
             }
             std::string bytes = test::ReadFile(f);
             ASSERT_GT(bytes.size(), 4096u + 64u);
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
        ASSERT_FALSE(std::filesystem::exists(dir / "prefs.sqlite-wal"));
        const std::string original = test::ReadFile(file);

        PrefStore store;
        EXPECT_TRUE(store.Open(file));
        EXPECT_TRUE(store.IsPersistent());
        EXPECT_FALSE(store.HasKey("a"));
        const auto aside = AsideFiles(dir.Path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(store.MovedAside(), aside[0]);
        EXPECT_EQ(test::ReadFile(aside[0]), original);
        const auto errors = engine.Log().Texts(spdlog::level::err);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(file.string()), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.why), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(aside[0].string()), std::string::npos) << errors[0];

        store.SetInt("fresh", 9);  // the fresh store works and persists
        PrefStore again;
        ASSERT_TRUE(again.Open(file));
        EXPECT_EQ(again.GetInt("fresh", 0), 9);
        EXPECT_EQ(AsideFiles(dir.Path()).size(), 1u);
    }
}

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
    RawExec(file, "PRAGMA user_version=99;");
    const std::string original = test::ReadFile(file);
    PrefStore store;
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
