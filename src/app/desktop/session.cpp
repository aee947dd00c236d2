/*
 * Runs the game in a desktop window: SDL supplies the window, events and OpenGL context, the
 * engine supplies the simulation, and two renderers plus a sound output show its results.
 * Construction builds these in dependency order and Close tears them down in reverse, also after a
 * half-finished start. A frame goes through PollEvents, Step, Render and Present, with ReadPixels
 * between the last two when a picture is wanted. Input comes either from a recording or from a
 * live source that PollEvents feeds and Step hands to the engine.
 */
#include "app/desktop/session.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <stb/stb_image_write.h>

#include <cstdio>

#include <fmt/format.h>

#include "app/run/asset_paths.h"
#include "app/desktop/audio_output.h"
#include "app/desktop/interface.h"
#include "app/desktop/live_input.h"
#include "app/run/scenes.h"
#include "app/run/sim.h"
#include "app/run/types.h"
#include "levels/types.h"
#include "platform/ai/tree.h"
#include "platform/audio/source.h"
#include "platform/core/core.h"
#include "platform/io/loader.h"
#include "platform/render/assets.h"
#include "platform/render/camera.h"
#include "platform/services/analytics.h"
#include "platform/services/services.h"
#include "platform/ui/input.h"

namespace tf::desktop {

// C++ runs no destructor for an object whose constructor throws, so the raw SDL handles and the
// ImGui context opened so far have to be released here before the error goes on.
PlaySession::PlaySession(const PlayOptions& options) : _options(options) {
    try {
        Open(options);
    } catch (...) {
        Close();
        throw;
    }
}

void PlaySession::Open(const PlayOptions& options) {
    app::RegisterAllTypes();
    app::RunSetup setup;
    try {
        setup = app::PrepareRun(options.assets, options.scene, options.date, options.dataDir);
    } catch (const app::SimError& e) {
        throw PlayError(e.message, e.exitCode);
    }
    // Stays null when no recording is named, which later selects live input. Loading it here makes
    // an unreadable recording fail before a window appears.
    std::unique_ptr<engine::InputSource> source;
    if (!options.input.empty()) {
        try {
            source = engine::RecordedInput::Load(options.input);
        } catch (const engine::InputFileError& e) {
            throw PlayError(e.what(), 1);
        }
    }
    // Bad option values exit with status 2, whereas a window, context or renderer that cannot be
    // made exits with 1.
    if (options.frames < 0) throw PlayError(fmt::format("--frames: {} is negative", options.frames), 2);
    if (!options.screenshot.empty() && options.frames == 0)
        throw PlayError("--screenshot needs --frames N: the frame to take", 2);

    // The window first: without a display nothing else is worth starting.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw PlayError(fmt::format("cannot open a window: {} (is DISPLAY or WAYLAND_DISPLAY set? "
                                    "Headless machines can run `xvfb-run -a tetherfront play`)",
                                    SDL_GetError()),
                        1);
    // Set as soon as SDL is up, so that Close shuts it down if a later check throws.
    _sdl = true;
    // With no display SDL falls back to drivers that draw nowhere; only a request by name may use them.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    // For example, driver "dummy" with SDL_VIDEODRIVER unset is refused, but with
    // SDL_VIDEODRIVER=dummy it goes ahead.
    if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked))
        throw PlayError("cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set). "
                        "Headless machines can run `xvfb-run -a tetherfront play`",
                        1);
    // SDL reads these attributes while creating the window and context, so they must be set before
    // both calls.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // touches arrive once, as touches
    _window = SDL_CreateWindow("Tetherfront", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               std::max(options.width, 64), std::max(options.height, 64),
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!_window) throw PlayError(fmt::format("cannot open a window: {}", SDL_GetError()), 1);
    _gl = SDL_GL_CreateContext(_window);
    if (!_gl) throw PlayError(fmt::format("cannot make an OpenGL 3.3 core context: {}", SDL_GetError()), 1);
    // epoxy reports the version as ten times the major number plus the minor: 3.3 is 33, and a
    // driver returning 21 is shown as 2.1.
    if (epoxy_gl_version() < 33)
        throw PlayError(fmt::format("OpenGL 3.3 is needed, the driver offers {}.{}", epoxy_gl_version() / 10,
                                    epoxy_gl_version() % 10),
                        1);
    // Vsync paces the live window; a screenshot run steps exact frames and need not wait for the display.
    SDL_GL_SetSwapInterval(options.vsync && options.frames == 0 ? 1 : 0);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    _imgui = true;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the interface has no windows whose places need keeping
    ImFontConfig font;
    font.SizePixels = 26.0f;  // drawn larger than the default so that scaled labels stay sharp
    io.Fonts->AddFontDefault(&font);
    ImGui_ImplSDL2_InitForOpenGL(_window, _gl);
    ImGui_ImplOpenGL3_Init("#version 330 core");

    try {
        _scene = std::make_unique<SceneRenderer>();
    } catch (const std::exception& e) {
        throw PlayError(fmt::format("the renderer cannot start: {}", e.what()), 1);
    }
    // Shares the scene renderer's texture cache, which is why Close drops the interface before the
    // scene.
    _interface = std::make_unique<InterfaceRenderer>(_scene->Textures());

    _seed = ChooseSeed(options.seed);
    engine::EngineOptions eo;
    eo.seed = _seed;
    eo.logSinks = options.logSinks;
    _engine = std::make_unique<engine::Engine>(eo);
    // Held until Open returns; Step, Render and Quit likewise hold a scope while they work with
    // the engine.
    engine::Engine::Scope scope(*_engine);
    // Where a player or tester finds it: on standard error now, and in every analytics record written.
    std::fprintf(stderr, "tetherfront play: seed %llu (--seed %llu plays this match again)\n",
                 static_cast<unsigned long long>(_seed), static_cast<unsigned long long>(_seed));
    _engine->Get<engine::AnalyticsService>().SetRunSeed(_seed);
    if (!source) {
        auto live = std::make_unique<LiveInput>();
        // Ownership moves to the input system below, so this plain pointer is kept for feeding
        // events. It stays null during a replay, and the other methods test it for that.
        _live = live.get();
        int w = 0, h = 0;
        SDL_GetWindowSize(_window, &w, &h);
        _live->SetWindowSize(w, h);
        source = std::move(live);
    }
    _engine->Get<engine::InputSystem>().SetSource(std::move(source));
    try {
        app::BootRun(*_engine, setup);  // as the headless runner does
    } catch (const app::SimError& e) {
        throw PlayError(e.message, e.exitCode);
    }

    _audio = std::make_unique<AudioOutput>();
    // A missing sound device is only a warning; the session still starts and HasSound returns
    // false.
    if (!_audio->HasDevice()) engine::Log::Warning("no sound device ({}); the game plays silent", _audio->Problem());
}

PlaySession::~PlaySession() { Close(); }

// Each step checks what exists, so this works after a failure at any point of Open and does
// nothing harmful when repeated. If window creation failed, for instance, only SDL_Quit has work
// to do. The engine quits first, while the renderers and context are still there.
void PlaySession::Close() {
    if (_engine) Quit();
    _engine.reset();
    _audio.reset();
    _interface.reset();
    _scene.reset();  // device objects go while their context is still current
    if (_imgui) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    _imgui = false;
    // Comes after the ImGui shutdown, because its OpenGL backend deletes its own device objects
    // and needs the context for that.
    if (_gl) SDL_GL_DeleteContext(_gl);
    _gl = nullptr;
    if (_window) SDL_DestroyWindow(_window);
    _window = nullptr;
    if (_sdl) SDL_Quit();
    _sdl = false;
}

bool PlaySession::HasSound() const { return _audio && _audio->HasDevice(); }

// Close calls this too, so the guard keeps the quit path from running twice when a caller has
// already quit.
void PlaySession::Quit() {
    if (!_engine || _engine->IsQuitting()) return;
    engine::Engine::Scope scope(*_engine);
    _engine->Quit();
}

// Drains the whole queue even after a quit event, so later events still reach ImGui and the live
// input. Closing the window and Escape also end a replay.
bool PlaySession::PollEvents() {
    bool keepGoing = true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        ImGui_ImplSDL2_ProcessEvent(&e);
        if (e.type == SDL_QUIT) keepGoing = false;
        if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) keepGoing = false;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && _live)
            _live->SetWindowSize(e.window.data1, e.window.data2);
        // Buttons read the same pointer as the joystick: a press and release inside one clicks it.
        if (_live) _live->Handle(e);
    }
    // The game can ask to quit by itself, without a window event.
    if (_engine->QuitRequested()) keepGoing = false;
    return keepGoing;
}

void PlaySession::Step(double seconds) {
    engine::Engine::Scope scope(*_engine);
    // The interface's size follows the window, so that buttons are pressed where they are drawn.
    int ww = 0, wh = 0;
    SDL_GetWindowSize(_window, &ww, &wh);
    const float s = InterfaceScale(ww, wh);
    // With a scale of 2, a 1600 by 900 window gives the game a screen of 800 by 450.
    engine::Screen::SetSize({static_cast<float>(ww) / s, static_cast<float>(wh) / s});
    if (_live) {
        auto& input = _engine->Get<engine::InputSystem>();
        engine::InputState s = input.State();
        // Stamped for the frame about to run: at frame count 41 and 10.0 seconds, a step of 0.5
        // fills in frame 42 and 10.5 seconds.
        _live->Fill(_engine->FrameCount() + 1, _engine->RealtimeSinceStartup() + seconds, s);
        // This frame sees what the person did since the last one, not a frame later.
        input.SetState(s);
    }
    _engine->Frame(seconds);
    // Follows the frame, so that the mixer is read after the game has updated.
    if (_audio) _audio->Pump(_engine->Get<engine::AudioMixer>());
}

// The scene is drawn in drawable pixels, which on a high-density display outnumber window points:
// a 1280 by 720 window may have a 2560 by 1440 drawable. The pixel view is kept in _view for
// ReadPixels and LastView. The returned counts cover the scene, not the interface.
DrawStats PlaySession::Render(bool withInterface) {
    engine::Engine::Scope scope(*_engine);
    int pw = 0, ph = 0, ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(_window, &pw, &ph);
    SDL_GetWindowSize(_window, &ww, &wh);
    _view = MakeView(engine::Camera::Main(), pw, ph);
    const DrawStats stats = _scene->Draw(*_engine, _view);

    // The backends go first because they supply the display size, time step and font texture that
    // ImGui::NewFrame relies on. The ImGui frame runs even when the interface is left out.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    // The interface is laid out in window points, which the backend scales to the drawable's pixels.
    View points = MakeView(engine::Camera::Main(), ww, wh);
    if (withInterface) _interface->Draw(*_engine, points);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    return stats;
}

void PlaySession::Present() { SDL_GL_SwapWindow(_window); }

// Call it after Render and before Present, since a swap leaves the back buffer's contents
// undefined.
Picture PlaySession::ReadPixels() const {
    Picture p;
    p.width = _view.width;
    p.height = _view.height;
    p.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
    std::vector<std::uint8_t> raw(p.rgba.size());
    glReadBuffer(GL_BACK);
    // Rows are packed without padding, which the offsets of width * 4 bytes below depend on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, p.width, p.height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    const std::size_t row = static_cast<std::size_t>(p.width) * 4;
    // At height 720, output row 0 comes from raw row 719 and output row 719 from raw row 0.
    for (int y = 0; y < p.height; ++y)  // the device's rows run bottom-up
        std::copy_n(raw.data() + static_cast<std::size_t>(p.height - 1 - y) * row, row,
                    p.rgba.data() + static_cast<std::size_t>(y) * row);
    return p;
}

void WritePng(const std::filesystem::path& file, const Picture& p) {
    if (p.width <= 0 || p.height <= 0) throw PlayError(fmt::format("{}: the picture is empty", file.string()), 1);
    // The last argument is the row stride in bytes, four per pixel; stb returns 0 on failure.
    if (!stbi_write_png(file.string().c_str(), p.width, p.height, 4, p.rgba.data(), p.width * 4))
        throw PlayError(fmt::format("{}: cannot write the PNG file", file.string()), 1);
}

}  // namespace tf::desktop
