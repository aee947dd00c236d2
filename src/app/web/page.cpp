/*
 * Runs the game inside a browser canvas, either live or as a fast replay of recorded input.
 * ParsePageOptions turns text settings into options, and the constructor sets up graphics,
 * interface and audio, then creates either a SimRun or an engine of its own. Tick measures the
 * canvas, advances that run by some number of frames and draws once; Step plays one live frame,
 * with touch input filled in just before. Engine() hides which kind of run is active, so drawing
 * and StateJson serve both.
 */
#include "app/web/page.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <random>
#include <stdexcept>

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#include <fmt/format.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <nlohmann/json.hpp>

#include "app/desktop/interface.h"
#include "app/desktop/scene_renderer.h"
#include "app/run/sim.h"
#include "app/run/types.h"
#include "app/web/touch_input.h"
#include "app/web/web_audio.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/audio/source.h"
#include "platform/core/core.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/ui/input.h"
#include "player/player.h"

// The time is stored on Module before the callback is tried, so a script that arrives late can
// still read it.
EM_JS(void, tf_page_first_frame, (), {
    Module.tfFirstFrame = performance.now();
    if (Module.onFirstFrame) Module.onFirstFrame();
});

// The hash is turned into a JavaScript string at once, because the pointer is good only during the
// call. The frame count comes as a double, which JavaScript takes as a plain number.
EM_JS(void, tf_page_replay_done, (const char* hash, double frames), {
    Module.tfReplay = {hash: UTF8ToString(hash), frames: frames};
    if (Module.onReplayDone) Module.onReplayDone(Module.tfReplay);
});

namespace tf::web {
namespace {

// A CSS selector, which the Emscripten canvas calls use to find the element.
constexpr const char* kCanvas = "#canvas";
// At most this many frames catch up in one animation frame; more, and the game slows instead of leaping.
constexpr int kMaxCatchUpFrames = 4;
// A replay plays this many exact frames per animation frame: fast, but the page stays responsive.
constexpr int kReplayFramesPerTick = 120;



// Accepts digits alone: from_chars takes no sign or leading space here, "12a" fails because
// parsing stops before the end, and a number beyond 64 bits sets the error code.
std::uint64_t ParseUnsigned(const std::string& key, const std::string& text) {
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        throw std::invalid_argument(fmt::format("{}={}: expected a whole number from 0", key, text));
    return v;
}

}  // namespace

PageOptions ParsePageOptions(const std::vector<std::string>& pairs) {
    PageOptions o;
    for (const std::string& pair : pairs) {
        // Splits at the first equals sign, so a value may contain more of them. Without one the
        // whole text is the key and the value is empty. When a key comes twice, the later value
        // wins.
        const auto eq = pair.find('=');
        const std::string key = pair.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
        if (key == "seed") {
            o.seed = ParseUnsigned(key, value);
        } else if (key == "scene") {
            o.scene = value;  // looked up in the build list only, never as a path
        } else if (key == "date") {
            o.date = value;  // checked by the run's set-up
        } else if (key == "input") {
            // A name of the packed inputs folder, so that the address cannot reach any other file.
            const bool plain = !value.empty() && value.size() <= 64 &&
                               std::all_of(value.begin(), value.end(), [](char c) {
                                   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                          c == '-' || c == '_';
                               });
            // "run-1" passes; "../x" fails on its dots and slash, and an empty name fails too.
            if (!plain)
                throw std::invalid_argument(fmt::format(
                    "input={}: expected the name of a recorded input in assets/inputs (letters, digits, - and _)", value));
            o.input = value;
        } else if (key == "seconds") {
            const auto s = ParseUnsigned(key, value);
            // Bounds the length of a replay to an hour; 0 and 3601 are both refused.
            if (s == 0 || s > 3600) throw std::invalid_argument(fmt::format("seconds={}: expected 1 to 3600", value));
            o.seconds = static_cast<double>(s);
        } else if (!key.empty()) {
            // Links pick up settings of others (a sharing site's tags): said, not refused.
            std::fprintf(stderr, "%s: not a setting of the game (seed, scene, date, input, seconds); ignored\n",
                         pair.c_str());
        }
    }
    return o;
}

// The order matters: the WebGL context must be current before the ImGui backend and the renderers
// are created, and the interface renderer borrows the scene renderer's textures.
Page::Page(const PageOptions& options) : _options(options) {
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.majorVersion = 2;
    attrs.minorVersion = 0;
    attrs.depth = EM_TRUE;
    attrs.antialias = EM_TRUE;
    // An opaque canvas, so alpha left in the frame does not let the page behind show through.
    attrs.alpha = EM_FALSE;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE gl = emscripten_webgl_create_context(kCanvas, &attrs);
    // Emscripten reports failure as a zero or negative handle.
    if (gl <= 0) throw std::runtime_error("this browser offers no WebGL 2");
    emscripten_webgl_make_context_current(gl);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from reading or writing a settings file.
    io.IniFilename = nullptr;
    ImFontConfig font;
    font.SizePixels = 26.0f;  // as on the desktop: scaled labels stay sharp
    io.Fonts->AddFontDefault(&font);
    ImGui_ImplOpenGL3_Init("#version 300 es");

    _scene = std::make_unique<desktop::SceneRenderer>();
    _interface = std::make_unique<desktop::InterfaceRenderer>(_scene->Textures());
    _audio = std::make_unique<WebAudio>();
    // A given seed is used even when it is 0, since its presence is tested, not its value.
    // Otherwise two 32-bit draws fill the upper and lower halves.
    const std::uint64_t seed = options.seed ? *options.seed : (std::uint64_t{std::random_device{}()} << 32 | std::random_device{}());

    try {
        if (!options.input.empty()) {
            app::SimOptions so;
            so.seed = seed;
            so.assets = kAssets;
            so.scene = options.scene;
            so.date = options.date;
            so.input = fmt::format("{}/inputs/{}.json", kAssets, options.input);
            so.seconds = options.seconds;
            so.dataDir = "/tmp/replay";
            so.dataInMemory = true;  // a replay is a pure function of its inputs: the player's store stays out
            so.stopOnSignals = false;
            // Both files are opened and handed to the watch before the run is created with that
            // observer.
            _hashes.open(kReplayHashes, std::ios::trunc);
            _objects.open(app::ObjectsFileOf(kReplayHashes), std::ios::trunc);
            _watch.hashes = &_hashes;
            _watch.objects = &_objects;
            so.observers.push_back(&_watch);
            _replay = std::make_unique<app::SimRun>(so);
            // Adding a half rounds to the nearest frame: at 60 frames a second, 90 seconds give
            // 5400.
            _replayFrames = static_cast<std::int64_t>(options.seconds * _replay->Engine().TargetFrameRate() + 0.5);
        } else {
            app::RegisterAllTypes();
            app::RunSetup setup = app::PrepareRun(kAssets, options.scene, options.date, std::string(kData));
            engine::EngineOptions eo;
            eo.seed = seed;
            _engine = std::make_unique<engine::Engine>(eo);
            // Entered before the input source is set and the game is booted, and kept for the life
            // of the page.
            _scope = std::make_unique<engine::Engine::Scope>(*_engine);
            auto input = std::make_unique<TouchInput>();
            // The input system takes ownership, so the plain pointer is taken before the move and
            // is valid as long as that source stays installed. A replay has no touch input, which
            // is why other methods test the pointer.
            _input = input.get();
            _engine->Get<engine::InputSystem>().SetSource(std::move(input));
            app::BootRun(*_engine, setup);
        }
    } catch (const app::SimError& e) {
        // Turned into a standard exception, which the program's entry point catches and shows on
        // the page.
        throw std::runtime_error(e.message);
    }
}

// Takes things down against the order of dependence: the scope before its engine, the interface
// before the scene renderer whose textures it uses, and the ImGui backend before its context.
Page::~Page() {
    _scope.reset();
    _engine.reset();
    _replay.reset();
    _interface.reset();
    _scene.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
}

// The constructor fills exactly one of the two, so no null test is needed once it has succeeded.
engine::Engine& Page::Engine() { return _replay ? _replay->Engine() : *_engine; }

void Page::SetHidden(bool hidden) {
    // A repeated event must not reset the timing or release the input again.
    if (hidden == _hidden) return;
    _hidden = hidden;
    _audio->Suspend(hidden);
    if (_input) _input->Release();
    _last = -1.0;  // the time away is not played on return
    _pending = 0.0;
}

// Takes the time in milliseconds. A hidden page plays no frames but is still measured and drawn.
void Page::Tick(double now) {
    double css[2] = {1, 1};
    emscripten_get_element_css_size(kCanvas, &css[0], &css[1]);
    // At least one pixel each way, so a collapsed canvas cannot bring a zero size into the
    // scaling.
    _cssWidth = std::max(1, static_cast<int>(std::lround(css[0])));
    _cssHeight = std::max(1, static_cast<int>(std::lround(css[1])));
    _pixelRatio = std::max(0.25, emscripten_get_device_pixel_ratio());
    if (_input) _input->SetCanvasSize(_cssWidth, _cssHeight);

    if (!_hidden) {
        engine::Engine& e = Engine();
        if (_replay) {
            // Once the hash is set this loop no longer runs, so later ticks just redraw the final
            // state.
            for (int i = 0; i < kReplayFramesPerTick && !_replayHash; ++i) {
                // The frame limit is tested first, so no frame beyond it is played. The run may
                // also end by itself before the limit. The watch is finished before its files are
                // closed and its chain is read.
                if (_watch.frames >= _replayFrames || !_replay->Frame()) {
                    _watch.Finish();
                    _hashes.close();
                    _objects.close();
                    _replayHash = _watch.chain;
                    const std::string hash = fmt::format("{:016x}", *_replayHash);
                    std::printf("frames %lld\nhash %s\n", static_cast<long long>(_watch.frames), hash.c_str());
                    std::fflush(stdout);
                    tf_page_replay_done(hash.c_str(), static_cast<double>(_watch.frames));
                }
            }
        } else if (!e.IsQuitting()) {
            // The game's own fixed frames, as many as the wall clock has run since the last animation frame.
            const double step = 1.0 / e.TargetFrameRate();
            // A negative last time means there is nothing to measure from, as after hiding. A
            // single gap counts for at most a quarter of a second.
            if (_last >= 0.0) _pending += std::min((now - _last) / 1000.0, 0.25);
            _last = now;
            if (!_drawn) _pending = step;  // the first animation frame plays one frame
            int n = 0;
            // The small tolerance lets a frame through when the measured time falls a hair short
            // of a step; without it, rounding could give no frame now and two next time. At 60
            // frames a second a 50 ms gap plays three.
            while (_pending >= step * 0.999 && n < kMaxCatchUpFrames) {
                Step();
                _pending -= step;
                ++n;
            }
            // Drops the debt once the limit is reached: a 250 ms gap at 60 frames a second owes 15
            // frames, plays 4 and forgets the rest.
            if (n == kMaxCatchUpFrames) _pending = 0.0;
            _audio->Pump(e.Get<engine::AudioMixer>());
        }
    }
    Render();
    // Signalled after drawing, so the page hears of the first frame when there is a picture.
    if (!_drawn) {
        _drawn = true;
        tf_page_first_frame();
    }
}

// For live play only: it uses the page's own engine and touch input, which a replay does not have.
void Page::Step() {
    engine::Engine& e = *_engine;
    // The interface's size follows the canvas, so that buttons are pressed where they are drawn.
    const float s = desktop::InterfaceScale(_cssWidth, _cssHeight);
    // With a scale of 2, an 800 by 600 canvas becomes a 400 by 300 screen. Set before the frame
    // runs, so a resize counts at once.
    engine::Screen::SetSize({static_cast<float>(_cssWidth) / s, static_cast<float>(_cssHeight) / s});
    auto& input = e.Get<engine::InputSystem>();
    engine::InputState state = input.State();
    const double step = 1.0 / e.TargetFrameRate();
    // Given the number and time of the frame about to run, not of the one just finished.
    _input->Fill(e.FrameCount() + 1, e.RealtimeSinceStartup() + step, state);
    input.SetState(state);  // this frame sees what the player did since the last one
    e.Frame(step);
}

void Page::Render() {
    engine::Engine& e = Engine();
    // A canvas 390 CSS pixels wide at a ratio of 3 is drawn 1170 pixels wide.
    const int pw = std::max(1, static_cast<int>(std::lround(_cssWidth * _pixelRatio)));
    const int ph = std::max(1, static_cast<int>(std::lround(_cssHeight * _pixelRatio)));
    int cw = 0, ch = 0;
    emscripten_get_canvas_element_size(kCanvas, &cw, &ch);
    // Setting a canvas's size clears it and remakes its buffer, so it is done only on a change.
    if (cw != pw || ch != ph) emscripten_set_canvas_element_size(kCanvas, pw, ph);
    // A replay keeps the runner's screen, so that its presses land on the buttons they pressed there.
    _view = desktop::MakeView(engine::Camera::Main(), pw, ph);
    // The scene goes first, in device pixels, and the interface is drawn over it.
    _scene->Draw(e, _view);

    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(_cssWidth), static_cast<float>(_cssHeight));
    io.DisplayFramebufferScale = ImVec2(static_cast<float>(_pixelRatio), static_cast<float>(_pixelRatio));
    // ImGui needs a positive time step; a fixed one keeps it independent of the wall clock.
    io.DeltaTime = 1.0f / 60.0f;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    // Laid out in CSS pixels, which the backend scales to the canvas's device pixels.
    _interface->Draw(e, desktop::MakeView(engine::Camera::Main(), _cssWidth, _cssHeight));
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

// Positions are in CSS pixels of the canvas, the same units as the interface, whatever the pixel
// ratio.
std::string Page::StateJson() {
    engine::Engine& e = Engine();
    const desktop::View css = desktop::MakeView(engine::Camera::Main(), _cssWidth, _cssHeight);
    auto screen = [&](const engine::Vector3& p) {
        const auto at = css.WorldToScreen(p);
        // A point with no place on the screen becomes null, so readers must allow for that.
        return at ? nlohmann::json::array({at->x, at->y}) : nlohmann::json();
    };
    nlohmann::json j;
    j["scene"] = engine::SceneManager::ActiveScene().Name();
    j["frame"] = e.FrameCount();
    j["time"] = e.Now();
    j["hidden"] = _hidden;
    j["canvas"] = {_cssWidth, _cssHeight, _pixelRatio};
    // A scene without a player leaves this key out.
    if (Player* p = engine::FindObjectOfType<Player>()) {
        const engine::Vector3 at = p->GetTransform().Position();
        j["player"] = {{"position", {at.x, at.y, at.z}}, {"screen", screen(at)}};
    }
    nlohmann::json buildings = nlohmann::json::array();
    for (Building* b : engine::FindObjectsOfType<Building>()) {
        nlohmann::json one{{"name", b->GetObject().Name()},
                           // the middle of the building's walls, as the window test looks
                           {"screen", screen(b->GetTransform().Position() + engine::Vector3{0, 1.1f, 0})}};
        // A building without a team has no team entry; otherwise its colour stands for the team.
        if (Team* team = b->CapturingSystem().CurrentTeam()) {
            const engine::Color32 c = team->Color();
            one["team"] = {c.r, c.g, c.b};
        }
        buildings.push_back(std::move(one));
    }
    j["buildings"] = std::move(buildings);
    // Present only after a replay has finished, so its appearance marks the end. It has the same
    // 16 hex digits as the hash given to the page.
    if (_replayHash) j["hash"] = fmt::format("{:016x}", *_replayHash);
    return j.dump();
}

}  // namespace tf::web
