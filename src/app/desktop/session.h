#pragma once
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/desktop/play.h"
#include "app/desktop/scene_renderer.h"
#include "app/desktop/view.h"

struct SDL_Window;
union SDL_Event;

namespace tf::engine {
class Engine;
}

namespace tf::desktop {

class InterfaceRenderer;
class LiveInput;
class AudioOutput;

// Why a window session cannot start; `status` is the exit code.
struct PlayError : std::runtime_error {
    PlayError(const std::string& message, int status_) : std::runtime_error(message), status(status_) {}
    int status;
};

// An RGBA picture, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* At(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// One window with its engine: the game's scene loaded, the renderers and the sound output ready.
class PlaySession {
public:
    explicit PlaySession(const PlayOptions& options);  // throws PlayError
    ~PlaySession();
    PlaySession(const PlaySession&) = delete;
    PlaySession& operator=(const PlaySession&) = delete;

    // Takes the window's pending events; false once the person asked to quit.
    bool PollEvents();
    // One engine frame of `seconds` (unscaled), with the live input of this moment.
    void Step(double seconds);
    // Draws the scene and (unless told not to) the interface into the back buffer.
    DrawStats Render(bool withInterface = true);
    const InterfaceRenderer& Interface() const { return *_interface; }
    void Present();
    // The back buffer as drawn by the last Render.
    Picture ReadPixels() const;
    // The game's quit path: OnApplicationQuit everywhere (preferences and analytics written).
    void Quit();

    engine::Engine& Engine() { return *_engine; }
    // The seed of the engine's random source: the one asked for, else the one drawn for this session.
    std::uint64_t Seed() const { return _seed; }
    const View& LastView() const { return _view; }
    bool HasSound() const;
    bool LiveInputActive() const { return _live != nullptr; }

private:
    void Open(const PlayOptions& options);
    void Close();

    PlayOptions _options;
    std::uint64_t _seed = 0;
    bool _sdl = false;
    SDL_Window* _window = nullptr;
    void* _gl = nullptr;
    bool _imgui = false;
    std::unique_ptr<engine::Engine> _engine;
    std::unique_ptr<SceneRenderer> _scene;
    std::unique_ptr<InterfaceRenderer> _interface;
    std::unique_ptr<AudioOutput> _audio;
    LiveInput* _live = nullptr;  // owned by the engine's input system
    View _view;
};

// Writes an RGBA picture as PNG; throws PlayError naming the file.
void WritePng(const std::filesystem::path& file, const Picture& picture);

}  // namespace tf::desktop
