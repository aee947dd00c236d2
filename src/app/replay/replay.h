#pragma once
// Replays and determinism: a hash chain over the match state frame by frame, files of per-frame hashes
// to compare a run against, and a recorder of a run's input in the format `--input` reads.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/run/observer.h"
#include "platform/ui/input.h"

namespace tf::app {

inline constexpr std::uint64_t kHashChainStart = 0xcbf29ce484222325ull;

// The chain's next value: every earlier frame weighs in, so one differing frame changes the end.
std::uint64_t MixHash(std::uint64_t chain, std::uint64_t frameHash);

struct FrameHash {
    std::int64_t frame = 0;
    std::uint64_t hash = 0;
};

// Reads "frame hash" lines (a decimal frame, a 16-digit hex hash) as `--hashes` writes them. Throws
// SimError naming the file and line of what is malformed.
std::vector<FrameHash> ReadFrameHashes(const std::filesystem::path& file);

// The companion of a hash file: per frame, the aspects of objects that changed since the frame before.
std::filesystem::path ObjectsFileOf(const std::filesystem::path& hashFile);

// Hashes the match state after every frame of the run it observes and says what they did.
class HashWatch final : public RunObserver {
public:
    HashWatch();
    ~HashWatch() override;
    HashWatch(const HashWatch&) = delete;
    HashWatch& operator=(const HashWatch&) = delete;

    std::ostream* hashes = nullptr;                  // "frame hash" per frame when set
    std::ostream* objects = nullptr;                 // the companion of `hashes` when set
    const std::vector<FrameHash>* against = nullptr;  // the frames expected, when set
    std::filesystem::path againstObjects;            // the companion of `against`; empty: none
    // Mixed into every frame's hash: a run with `--set` never matches one without. 0: nothing mixed.
    std::uint64_t salt = 0;
    std::uint64_t chain = kHashChainStart;
    std::int64_t frames = 0;
    std::optional<std::string> mismatch;  // the first frame that differs, with both hashes
    // "first differs at frame 812: object \"Rope (3)\" position": that frame's first object and aspect
    // that differ, when the expected hashes have their companion.
    std::optional<std::string> firstObject;
    std::size_t nextExpected = 0;
    // Called once the run has ended: a file that goes on past the run is a mismatch too.
    void Finish();

    bool ReadsState() const override { return true; }
    void ReadState(engine::Engine& e, const GameState& state) override;

private:
    struct Objects;  // the per-object digests of this frame and the one before
    std::unique_ptr<Objects> _objects;
};

// The salt of a run with these `--set` settings (in their order); 0 for none.
std::uint64_t SettingsSalt(const std::vector<std::string>& sets);

// Passes on what `inner` (none: the state stays as it is) gives each frame and keeps every change.
class RecordingInput final : public engine::InputSource {
public:
    explicit RecordingInput(std::unique_ptr<engine::InputSource> inner) : _inner(std::move(inner)) {}
    void Fill(std::int64_t frame, double time, engine::InputState& state) override;
    const std::vector<engine::RecordedInput::Sample>& Samples() const { return _samples; }
    // The samples as a recorded-input file.
    std::string ToJson() const;

private:
    std::unique_ptr<engine::InputSource> _inner;
    std::vector<engine::RecordedInput::Sample> _samples;
};

}  // namespace tf::app
