/*
 * Picks scenes from the level list, remembers the choice as a zero-based index in the preference
 * store, and converts the list to and from its stored form. GetScene and GetRandomScene both go
 * through Remember; GetCurrentScene reads the index back. All three return a reference to
 * _currentScene, so the next call changes what an earlier caller still refers to.
 */
#include "levels/levels_list.h"

#include "platform/services/prefs.h"

namespace tf {

const std::string& LevelsList::Remember(int index) {
    // The bounds check throws for a bad index before anything is stored, so the previous choice
    // stays in place.
    _currentScene = _scenes.at(static_cast<std::size_t>(index));
    engine::Prefs::SetInt(CurrentLevelIndex, index);
    return _currentScene;
}

const std::string& LevelsList::GetScene(int index) {
    // Callers count from 1: GetScene(1) takes index 0, and 0 is out of range.
    return Remember(index - 1);
}

const std::string& LevelsList::GetCurrentScene() {
    const bool stored = engine::Prefs::HasKey(CurrentLevelIndex);
    const int index = engine::Prefs::GetInt(CurrentLevelIndex, 0);
    Log::Info("{}", index);
    // With no stored index the first scene is taken. An index past the end of the list throws.
    _currentScene = _scenes.at(stored ? static_cast<std::size_t>(index) : 0u);
    return _currentScene;
}

const std::string& LevelsList::GetRandomScene(int counter) {
    const int count = SceneCount();
    int index = 0;
    if (count >= 2) {
        // The first four scenes are the tutorial run and are never drawn again.
        const bool canDraw = count > 5 || (count == 5 && counter != 4);
        // The loop ends only if some index from 4 up differs from counter. Five scenes offer index
        // 4 alone, so a counter of 4 must not get in; six offer 4 and 5, of which one is left
        // whatever the counter is.
        if (canDraw) {
            do {
                index = Random::Range(4, count);
            } while (index == counter);
        } else {
            Log::Warning("level list of {} scenes has none from the fifth on other than {}; taking the first",
                         count, counter);
        }
    }
    return Remember(index);
}

bool LevelsList::BossLevelFilter(int index) {
    return index >= 0 && index % BossLevelIndex == 4;
}

}  // namespace tf

namespace tf::engine::io {

void Codec<tf::LevelsList>::Read(const Value& v, tf::LevelsList& out, ReadContext& ctx) {
    if (!v.IsObject())
        ctx.Fail(v, fmt::format("expected a level list {{\"_scenes\": [...]}}, found {}", v.KindName()));
    // A misspelled field is reported this way instead of passing for an empty list.
    for (const auto& [key, item] : v.members)
        if (key != "_scenes") ctx.Fail(item, fmt::format("unknown field \"{}\" of a level list", key));
    // Cleared before the early return, so input without "_scenes" gives an empty list and not the
    // old contents.
    out = tf::LevelsList();
    const Value* scenes = v.Find("_scenes");
    if (!scenes) return;
    if (!scenes->IsArray())
        ctx.Fail(*scenes, fmt::format("expected an array of scene names, found {}", scenes->KindName()));
    for (const Value& name : scenes->items) {
        if (!name.IsString() || name.text.empty())
            ctx.Fail(name, fmt::format("expected the name of a scene, found {}",
                                       name.IsString() ? "an empty string" : name.KindName()));
        out._scenes.push_back(name.text);
    }
}

// The order of the names is kept, since stored indexes refer to positions. The current scene is
// not written; its index lives in the preferences.
Value Codec<tf::LevelsList>::Write(const tf::LevelsList& list) {
    Value o = Value::Object();
    Value scenes = Value::Array();
    for (const std::string& s : list._scenes) scenes.items.push_back(Value::String(s));
    o.members.emplace_back("_scenes", std::move(scenes));
    return o;
}

}  // namespace tf::engine::io
