#include "app/replay.h"

#include <charconv>
#include <fstream>

#include <fmt/format.h>

#include "app/sim.h"
#include "app/soak.h"
#include "platform/core/core.h"

namespace tf::app {
namespace {
using namespace tf::engine;

class HashSystem final : public EngineSystem {
public:
    static constexpr int kOrder = 1000001;  // after every other system of the frame, soak's watcher too

    void EndOfFrame() override {
        if (!watch) return;
        Engine& e = Engine::Require();
        const std::uint64_t h = MatchStateHash(e);
        watch->chain = MixHash(watch->chain, h);
        ++watch->frames;
        if (watch->hashes) *watch->hashes << e.FrameCount() << ' ' << fmt::format("{:016x}", h) << '\n';
        if (!watch->against || watch->mismatch) return;
        const auto& expected = *watch->against;
        if (watch->nextExpected >= expected.size()) {
            watch->mismatch = fmt::format("frame {}: the hash file ends before it", e.FrameCount());
            return;
        }
        const FrameHash& want = expected[watch->nextExpected++];
        if (want.frame != e.FrameCount())
            watch->mismatch = fmt::format("frame {}: the hash file has frame {} in its place", e.FrameCount(), want.frame);
        else if (want.hash != h)
            watch->mismatch = fmt::format("frame {}: hash {:016x}, the file has {:016x}", e.FrameCount(), h, want.hash);
    }
    HashWatch* watch = nullptr;
};

bool SameState(const InputState& a, const InputState& b) {
    return a.pointerHeld == b.pointerHeld && a.pointerPosition == b.pointerPosition && a.joystick == b.joystick;
}
}  // namespace

std::uint64_t MixHash(std::uint64_t chain, std::uint64_t frameHash) {
    for (int i = 0; i < 8; ++i) chain = (chain ^ ((frameHash >> (8 * i)) & 0xff)) * 0x100000001b3ull;
    return chain;
}

std::vector<FrameHash> ReadFrameHashes(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw SimError{fmt::format("--hash-against: cannot read {}", file.generic_string()), 2};
    std::vector<FrameHash> out;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty()) continue;
        FrameHash f;
        const char* p = line.data();
        const char* end = p + line.size();
        auto [at, ec] = std::from_chars(p, end, f.frame);
        bool ok = ec == std::errc() && at < end && *at == ' ';
        if (ok) {
            const char* hex = at + 1;
            auto [at2, ec2] = std::from_chars(hex, end, f.hash, 16);
            ok = ec2 == std::errc() && at2 == end && end - hex == 16;
        }
        if (!ok)
            throw SimError{fmt::format("--hash-against: {}:{}: \"{}\" is not \"frame hash\" (a frame number and "
                                       "16 hex digits)",
                                       file.generic_string(), n, line),
                           2};
        out.push_back(f);
    }
    return out;
}

void HashWatch::Finish() {
    if (against && !mismatch && nextExpected < against->size())
        mismatch = fmt::format("frame {}: the run ended before it, the hash file goes on to frame {}",
                               (*against)[nextExpected].frame, against->back().frame);
}

std::function<void()> WatchHashes(HashWatch& watch) {
    return [&watch] { Engine::Require().Get<HashSystem>().watch = &watch; };
}

void RecordingInput::Fill(std::int64_t frame, double time, InputState& state) {
    if (_inner) _inner->Fill(frame, time, state);
    if (_samples.empty() || !SameState(_samples.back().state, state)) _samples.push_back({time, state});
}

std::string RecordingInput::ToJson() const {
    std::string out = "{\n  \"samples\": [";
    for (std::size_t i = 0; i < _samples.size(); ++i) {
        const auto& [time, s] = _samples[i];
        // Shortest round-trip numbers: the replay meets the very times and axes of the run.
        out += fmt::format("{}\n    {{\"time\": {}, \"pointer\": {}, \"position\": [{}, {}], \"joystick\": ",
                           i ? "," : "", time, s.pointerHeld, s.pointerPosition.x, s.pointerPosition.y);
        out += s.joystick ? fmt::format("[{}, {}]}}", s.joystick->x, s.joystick->y) : std::string("null}");
    }
    out += "\n  ]\n}\n";
    return out;
}

}  // namespace tf::app
