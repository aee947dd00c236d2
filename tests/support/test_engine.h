#pragma once
#include <memory>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/core/core.h"

namespace tf::test {

// An engine made current for one test, with its log captured instead of printed.
class TestEngine {
public:
    explicit TestEngine(std::uint64_t seed = 1);
    engine::Engine& operator*() { return _engine; }
    engine::Engine* operator->() { return &_engine; }
    engine::Engine& Get() { return _engine; }
    engine::LogCapture& Log() { return *_log; }
    // Loads a scene built in code as the active scene, as a scene load would.
    void LoadScene(std::function<void()> build, std::string name = "Test");
    void Frames(std::int64_t n) { _engine.RunFrames(n); }
    void Seconds(double s) { _engine.RunSeconds(s); }
    // Runs frames until `done` holds or `seconds` of game time have passed; true when it held.
    template <class F>
    bool RunUntil(F done, double seconds) {
        const double end = _engine.Now() + seconds;
        while (!done()) {
            if (_engine.Now() >= end) return false;
            Frames(1);
        }
        return true;
    }

private:
    engine::Engine _engine;
    engine::Engine::Scope _scope;
    std::unique_ptr<engine::LogCapture> _log;
};

// The first live component of type T on an object of that name, or null.
template <class T>
T* Named(std::string_view name) {
    for (T* c : engine::FindObjectsOfType<T>())
        if (c->GetObject().Name() == name) return c;
    return nullptr;
}

// Where the sources are (assets, test scenes).
std::string SourceDir();

}  // namespace tf::test
