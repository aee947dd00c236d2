#pragma once
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/view.h"
#include "app/replay/replay.h"
#include "platform/core/engine.h"

namespace tf::desktop {
class SceneRenderer;
class InterfaceRenderer;
}  // namespace tf::desktop
namespace tf::app {
class SimRun;
}

namespace tf::web {

class TouchInput;
class WebAudio;

// What the page's address asks for (`?seed=1&scene=Sandbox&input=sandbox&seconds=20&date=2026-01-05`).
struct PageOptions {
    std::optional<std::uint64_t> seed;  // none: from entropy
    std::string scene;                  // a scene of the build list; empty: its first
    std::string date;                   // YYYY-MM-DD for the whole run; empty: the local date
    // A recorded input of assets/inputs/ by name (no folder, no extension): the page replays it for
    // `seconds` of game time in exact frames and prints its state hash, as `sim --hash` does; the
    // per-frame hashes go to kReplayHashes (and its objects file), as `sim --hashes` writes them.
    std::string input;
    double seconds = 60.0;
};

// Reads `key=value` pairs; throws std::invalid_argument naming the pair that is wrong. Keys that are not
// the game's are reported on standard error and ignored.
PageOptions ParsePageOptions(const std::vector<std::string>& pairs);

// The game in the page: one engine, the desktop's scene and interface renderers on a WebGL 2 context,
// touch/mouse/keys as the player, Web Audio. Tick() is called once per animation frame.
class Page {
public:
    static constexpr const char* kAssets = "/assets";
    static constexpr const char* kData = "/data";  // kept in IndexedDB by the page's script
    static constexpr const char* kReplayHashes = "/tmp/replay.hashes";

    explicit Page(const PageOptions& options);  // throws std::runtime_error saying why the game cannot start
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // `now` in milliseconds (the animation frame's clock).
    void Tick(double now);
    void SetHidden(bool hidden);
    // What tests and tools read: the scene, the frame, the player's figure and the buildings where the
    // camera shows them, in CSS pixels; the replay's hash once it has ended.
    std::string StateJson();
    engine::Engine& Engine();

private:
    void Step();
    void Render();

    PageOptions _options;
    std::unique_ptr<desktop::SceneRenderer> _scene;
    std::unique_ptr<desktop::InterfaceRenderer> _interface;
    std::unique_ptr<WebAudio> _audio;
    std::unique_ptr<engine::Engine> _engine;  // live play
    std::unique_ptr<engine::Engine::Scope> _scope;  // the live engine is current while the page lives
    std::unique_ptr<app::SimRun> _replay;     // a recorded input played instead
    TouchInput* _input = nullptr;             // owned by the engine's input system
    app::HashWatch _watch;
    std::ofstream _hashes, _objects;  // the replay's per-frame hashes, as `sim --hashes` writes them
    std::int64_t _replayFrames = 0;
    std::optional<std::uint64_t> _replayHash;
    int _cssWidth = 1, _cssHeight = 1;
    double _pixelRatio = 1.0;
    desktop::View _view;
    double _last = -1.0;
    double _pending = 0.0;  // wall seconds not yet played
    bool _hidden = false;
    bool _drawn = false;
};

}  // namespace tf::web
