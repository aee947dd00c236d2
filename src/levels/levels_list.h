#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/game_api.h"

namespace tf {

// The list of level scenes, by their names in the build list. Written in scene data as
//   {"_scenes": ["Level 1", "Level 2", ...]}
// The scene handed out last is remembered, its index (from 0) kept under "CurrentLevelIndex".
class LevelsList {
public:
    static constexpr int BossLevelIndex = 5;
    static constexpr std::string_view CurrentLevelIndex = "CurrentLevelIndex";

    LevelsList() = default;
    explicit LevelsList(std::vector<std::string> scenes) : _scenes(std::move(scenes)) {}

    int SceneCount() const { return static_cast<int>(_scenes.size()); }
    // `index` counts from 1 and must lie inside the list.
    const std::string& GetScene(int index);
    // The scene at the stored index, or the first when none is stored; the list must not be empty.
    const std::string& GetCurrentScene();
    // A scene from the fifth on that is not `counter`, drawn from the engine's random source; the first
    // scene when the list holds fewer than 2, or when no scene from the fifth on differs from `counter`.
    const std::string& GetRandomScene(int counter);
    const std::string& CurrentScene() const { return _currentScene; }
    const std::vector<std::string>& Scenes() const { return _scenes; }

    // True for 4, 9, 14, ...; false for every negative index.
    static bool BossLevelFilter(int index);

private:
    friend struct io::Codec<LevelsList>;
    const std::string& Remember(int index);

    std::vector<std::string> _scenes;
    std::string _currentScene;
};

}  // namespace tf

namespace tf::engine::io {
template <>
struct Codec<tf::LevelsList> {
    static void Read(const Value& v, tf::LevelsList& out, ReadContext& ctx);
    static Value Write(const tf::LevelsList& list);
};
}  // namespace tf::engine::io
