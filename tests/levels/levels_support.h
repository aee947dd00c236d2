#pragma once
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/run/types.h"
#include "platform/io/loader.h"
#include "platform/services/services.h"
#include "support/test_engine.h"

namespace tf::test {

// A build list of scene files from tests/scenes/ (or assets/scenes/ when the file says so), by name.
inline std::vector<engine::SceneEntry> SceneList(std::vector<std::pair<std::string, std::string>> scenes) {
    std::vector<engine::SceneEntry> out;
    for (auto& [name, file] : scenes) {
        const std::string path =
            file.rfind("assets/", 0) == 0 ? SourceDir() + "/" + file : SourceDir() + "/tests/scenes/" + file;
        out.push_back({name, [path] { engine::io::LoadSceneFile(path, SourceDir() + "/assets"); }});
    }
    return out;
}

// Every report of the engine's analytics, delivered first, one short line each:
//   "event level_start level_number=1 level_name=Level 1 ..."   "profile reg_day=07/05/2024 sessions_count+1"
inline std::vector<std::string> Journal(const engine::AnalyticsService& service) {
    std::vector<std::string> out;
    auto add = [&](const engine::AnalyticsRecord& r) {
        std::string line = r.kind == engine::AnalyticsRecord::Kind::Event ? "event " + r.name : "profile";
        for (const auto& [key, value] : r.params.Entries())
            line += std::visit([&, k = &key](const auto& v) { return fmt::format(" {}={}", *k, v); }, value);
        for (const auto& [key, value] : r.profile.Attributes()) line += fmt::format(" {}={}", key, value);
        for (const auto& [key, delta] : r.profile.Counters()) line += fmt::format(" {}{:+}", key, delta);
        out.push_back(std::move(line));
    };
    for (const auto& r : service.Delivered()) add(r);
    for (const auto& r : service.Buffered()) add(r);
    return out;
}

inline std::vector<std::string> Journal() {
    return Journal(engine::Engine::Require().Get<engine::AnalyticsService>());
}

// An engine with every game type registered, a list of scenes and the preference store in memory.
class LevelsTest : public ::testing::Test {
protected:
    LevelsTest() { app::RegisterAllTypes(); }
    // Sets the list and loads its first scene as the runner does (start-up hooks included).
    void Boot(std::vector<std::pair<std::string, std::string>> scenes) {
        e->SetBuildList(SceneList(std::move(scenes)));
        ASSERT_TRUE(e->Boot(0)) << fmt::format("{}", fmt::join(e.Log().Texts(), "\n"));
    }
    engine::AnalyticsService& Service() { return e->Get<engine::AnalyticsService>(); }
    engine::PrefStore& Store() { return e->Get<engine::PrefStore>(); }

    TestEngine e;
};

}  // namespace tf::test
