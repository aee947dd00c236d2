/*
 * Reads a project's scene list, with or without setting overrides, finds a scene's name from its
 * file's stem, and sets up an engine pointed at an assets directory. Each of these starts from the
 * assets directory its caller passes and keeps nothing between calls. The one lasting effect is on
 * the process-wide type registry, which gains the spinning demo component defined here.
 */
#include "app/run/scenes.h"

#include <fstream>
#include <iterator>
#include <map>

#include <spdlog/sinks/null_sink.h>

#include "platform/ai/tree.h"
#include "platform/core/core.h"
#include "platform/io/build_list.h"
#include "platform/io/loader.h"
#include "platform/io/registry.h"
#include "platform/io/value.h"
#include "platform/render/assets.h"

namespace tf::app {
namespace {
using namespace tf::engine;

// Spins its object and logs each full turn, so a headless run of the demo scene shows time passing.
class Turntable final : public Component {
public:
    static void Describe(io::TypeBuilder<Turntable>& t) {
        // Update only takes full turns off the top, so a negative speed would drive the angle down
        // without ever counting a turn.
        t.Field("_degreesPerSecond", &Turntable::_degreesPerSecond).Positive();
    }

protected:
    void Update() override {
        _angle += _degreesPerSecond * Time::DeltaTime();
        // A loop, since one long frame can span several turns: at 90 degrees per second, a 9 s
        // step from 0 adds 810, logs two turns and leaves 90.
        while (_angle >= 360.0f) {
            _angle -= 360.0f;
            ++_turns;
            Log::Info("turntable \"{}\" completed turn {}", GetObject().Name(), _turns);
        }
        GetTransform().SetLocalEulerAngles({0.0f, _angle, 0.0f});
    }

private:
    float _degreesPerSecond = 90.0f;  // degrees per game second
    float _angle = 0.0f;
    int _turns = 0;
};
}  // namespace


std::unique_ptr<Engine> CheckingEngine(const std::filesystem::path& assetsDir) {
    EngineOptions eo;
    // The null sink discards every message it receives.
    eo.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    auto engine = std::make_unique<Engine>(eo);
    engine->Get<RenderAssets>().SetDirectory(assetsDir);
    engine->Get<TreeLibrary>().SetRoot(assetsDir / "trees");
    return engine;
}

std::vector<SceneEntry> BuildList(const std::filesystem::path& assetsDir) { return io::LoadBuildList(assetsDir); }

// Compares the stem alone, so "arena" matches an entry whose file is "levels/arena.json"; the
// first match in list order wins. Entries lacking a string name or file are passed over, and no
// match or a parse error gives an empty string.
std::string SceneOfFileStem(const std::filesystem::path& assetsDir, const std::string& stem) {
    std::ifstream in(assetsDir / "scenes" / "build.json", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    try {
        const io::Value doc = io::ParseJson(text);
        const io::Value* scenes = doc.IsObject() ? doc.Find("scenes") : nullptr;
        for (const io::Value& s : scenes && scenes->IsArray() ? scenes->items : std::vector<io::Value>{}) {
            const io::Value* name = s.IsObject() ? s.Find("name") : nullptr;
            const io::Value* file = s.IsObject() ? s.Find("file") : nullptr;
            if (name && file && name->IsString() && file->IsString() &&
                std::filesystem::path(file->text).stem() == stem)
                return name->text;
        }
    } catch (const io::ParseError&) {
    }
    return {};  // the list was read once already: what it says about names is known
}

std::vector<SceneEntry> BuildList(const std::filesystem::path& assetsDir, const std::string& scene,
                                  const std::vector<std::string>& sets) {
    std::map<std::string, std::vector<io::SettingOverride>> overrides;
    // Every override goes under the one scene, in the order given; with no sets the map stays
    // empty.
    for (const std::string& text : sets) overrides[scene].push_back(io::ParseSettingOverride(text));
    return io::LoadBuildList(assetsDir, overrides);
}

void RegisterAppTypes() { io::Registry::Instance().Register<Turntable>("Turntable"); }

}  // namespace tf::app
