#pragma once
// What the window tests share: a session's options, frame stepping, and reading colours off a picture.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include <spdlog/sinks/null_sink.h>

#include "app/desktop/interface.h"
#include "app/desktop/session.h"
#include "platform/core/math.h"

namespace tf::desktop::test {

inline std::string Source() {
    const char* d = std::getenv("TF_SOURCE_DIR");
    return d ? d : ".";
}

// A folder of its own for one test's preferences and pictures, removed at the end.
class TempDir {
public:
    TempDir()
        : _path(std::filesystem::temp_directory_path() / ("tf_window_" + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(_path);
    }
    ~TempDir() { std::filesystem::remove_all(_path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return _path; }

private:
    std::filesystem::path _path;
};

// What the tests' sessions differ in. Without a seed `play` draws one, so a picture can change between runs.
struct Setup {
    std::string scene = {};  // empty: the build list's first
    int width = 540, height = 960;
    std::optional<std::uint64_t> seed = std::nullopt;
};

inline PlayOptions Options(const TempDir& data, const Setup& setup = {}) {
    PlayOptions o;
    o.assets = Source() + "/assets";
    o.dataDir = data.Path().string();
    o.date = "2024-05-01";
    o.scene = setup.scene;
    o.seed = setup.seed;
    o.width = setup.width;
    o.height = setup.height;
    o.frames = 1;
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    return o;
}

inline void StepFrames(PlaySession& s, int frames) {
    for (int i = 0; i < frames; ++i) {
        s.PollEvents();
        s.Step(1.0 / 60.0);
    }
}

// With TF_KEEP_SHOTS=DIR, the pictures the tests judge are written there to be looked at.
inline void Keep(const std::string& name, const Picture& p) {
    if (const char* dir = std::getenv("TF_KEEP_SHOTS")) WritePng(std::filesystem::path(dir) / name, p);
}

// Where the interface drew the object in the last frame, or null.
inline const DrawnWidget* Drawn(const PlaySession& s, const engine::SceneObject* object) {
    for (const DrawnWidget& w : s.Interface().Widgets())
        if (w.object == object) return &w;
    return nullptr;
}

// A pixel's bytes as a colour with channels 0..1.
inline engine::Color ColourOf(const std::uint8_t* c) {
    return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f};
}

inline engine::Color PixelAt(const Picture& p, int x, int y) {
    return ColourOf(p.At(x, y));
}

// The colour as flat shading leaves it: the same hue, at most a little darker or brighter.
inline bool IsShadeOf(engine::Color px, engine::Color want) {
    const float dot = px.r * want.r + px.g * want.g + px.b * want.b;
    const float len = want.r * want.r + want.g * want.g + want.b * want.b;
    if (len <= 0.0f) return px.r + px.g + px.b < 0.1f;
    const float s = dot / len;
    if (s < 0.5f || s > 1.1f) return false;
    return std::abs(px.r - want.r * s) < 0.06f && std::abs(px.g - want.g * s) < 0.06f &&
           std::abs(px.b - want.b * s) < 0.06f;
}

inline bool Differ(const Picture& a, const Picture& b, int x, int y) {
    const std::uint8_t *p = a.At(x, y), *q = b.At(x, y);
    return p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
}

// Pixels in a square of `half` pixels around a point whose bytes pass `is`.
template <class F>
int CountAround(const Picture& p, engine::Vector2 at, int half, F&& is) {
    int n = 0;
    for (int y = static_cast<int>(at.y) - half; y <= static_cast<int>(at.y) + half; ++y)
        for (int x = static_cast<int>(at.x) - half; x <= static_cast<int>(at.x) + half; ++x) {
            if (x < 0 || y < 0 || x >= p.width || y >= p.height) continue;
            if (is(p.At(x, y))) ++n;
        }
    return n;
}

// Pixels of `want`'s shade in a square of `half` pixels around a point.
inline int CountShades(const Picture& p, engine::Vector2 at, int half, engine::Color want) {
    return CountAround(p, at, half, [&](const std::uint8_t* c) { return IsShadeOf(ColourOf(c), want); });
}

}  // namespace tf::desktop::test
