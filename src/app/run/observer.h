#pragma once
#include <string_view>

#include <nlohmann/json.hpp>

namespace tf::engine {
class Engine;
}

namespace tf::app {

class GameState;

// What watches a run (its files, hashes, checks), handed to it in SimOptions::observers: the one way in.
// The timeline's events come as they happen, from the boot on; Started once the first scene is up, then
// AfterFrame; then each frame ends with ReadState and, once the frame is over, AfterFrame.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // Once the first scene has loaded and the game's own start-up hooks have run, before the first frame.
    virtual void Started(engine::Engine&) {}
    // Each event the timeline tells.
    virtual void Told(engine::Engine&, std::string_view /*event*/, const nlohmann::json& /*fields*/) {}
    // Observers that read the game state get it at the end of every frame, before a requested change of
    // scene happens; it is described once for all of them.
    virtual bool ReadsState() const { return false; }
    virtual void ReadState(engine::Engine&, const GameState&) {}
    // Right after the boot and after every frame (a requested change of scene has happened).
    virtual void AfterFrame(engine::Engine&) {}
};

}  // namespace tf::app
