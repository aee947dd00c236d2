#include <bit>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>

#include "app/run/cli.h"
#include "app/replay/replay.h"
#include "app/run/sim.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The final hash of the recorded Sandbox run (seed 1, 10 s, dated 2026-01-05). It changes only on purpose: a change of the
// game's rules or of what the hash covers, said so in the commit that changes it.
constexpr std::uint64_t kSandboxHash = 0x36cf77cc858bb36dull;

// The final hash of a minute of Level 8 played by the normal autopilot (seed 1, dated 2026-01-05): the
// largest level, its bots, saws and the stand-in player's decisions. Changes only on purpose, as above.
constexpr std::uint64_t kLevel8AutopilotHash = 0x5c2a905e4e7c53ecull;

class Replay : public ::testing::Test {
protected:
    Replay() {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Replay() override { fs::remove_all(dir); }

    SimOptions Sandbox(const std::string& input) const {
        SimOptions o;
        o.seconds = 10.0;
        o.seed = 1;
        o.scene = "Sandbox";
        o.assets = test::SourceDir() + "/assets";
        o.input = input;
        o.dataDir = (dir / "data").string();
        o.date = "2026-01-05";
        o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
        return o;
    }
    std::uint64_t Hash(SimOptions o) const {
        HashWatch watch;
        o.observers.push_back(&watch);
        const SimResult r = RunSim(o);
        EXPECT_THAT(r.fileErrors, testing::IsEmpty());
        EXPECT_EQ(watch.frames, r.frames);
        return watch.chain;
    }
    const std::string recorded = test::SourceDir() + "/assets/inputs/sandbox.json";
    const fs::path dir = fs::temp_directory_path() / ("tf_replay_" + std::to_string(::getpid()));
};

TEST_F(Replay, TheRecordedSandboxRunHasItsPinnedHash) {
    const std::uint64_t h = Hash(Sandbox(recorded));
    EXPECT_EQ(h, kSandboxHash) << "the run's hash is " << std::hex << h;
}

TEST_F(Replay, AMinuteOfLevel8WithTheAutopilotHasItsPinnedHash) {
    SimOptions o = Sandbox("");
    o.scene = "Level 8";
    o.seconds = 60.0;
    o.autopilot = AutopilotSkill::Normal();
    const std::uint64_t h = Hash(o);
    EXPECT_EQ(h, kLevel8AutopilotHash) << "the run's hash is " << std::hex << h;
}

TEST_F(Replay, ARecordedRunReplaysToTheSameHash) {
    SimOptions first = Sandbox(recorded);
    first.record = (dir / "run.json").string();
    const std::uint64_t h = Hash(first);
    const auto replayed = engine::RecordedInput::Load(first.record);
    EXPECT_GT(replayed->Samples().size(), 3u);
    EXPECT_EQ(Hash(Sandbox(first.record)), h);
    EXPECT_NE(Hash(Sandbox("")), h);  // the input steers the match: without it, another hash
}

TEST_F(Replay, HashAgainstNamesTheFirstFrameThatDiffers) {
    const std::string hashes = (dir / "hashes.txt").string();
    const std::vector<std::string> run = {"sim", "--quiet", "--scene", "Sandbox", "--seconds", "1",
                                          "--assets", test::SourceDir() + "/assets", "--input", recorded,
                                          "--data-dir", (dir / "data").string(), "--date", "2026-01-05"};
    auto runWith = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = run;
        args.insert(args.end(), extra.begin(), extra.end());
        std::ostringstream out, err;
        const int code = RunCommandLine(args, out, err);
        return std::tuple(code, out.str(), err.str());
    };
    ASSERT_EQ(std::get<0>(runWith({"--hashes", hashes})), 0);
    std::vector<std::string> lines;
    {
        std::ifstream in(hashes);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 60u);
    auto writeLines = [&](const std::vector<std::string>& ls) {
        std::ofstream out(dir / "against.txt", std::ios::trunc);
        for (const auto& l : ls) out << l << '\n';
    };
    auto flipped = lines;
    flipped[29].back() = flipped[29].back() == '0' ? '1' : '0';
    auto shorter = lines;
    shorter.resize(50);
    auto bad = lines;
    bad[4] = "5 nothex";
    struct Case {
        std::vector<std::string> file;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {lines, 0, ""},
        {flipped, 4, "differs from " },
        {shorter, 4, "frame 51: the hash file ends before it"},
        {bad, 2, "against.txt:5: \"5 nothex\" is not \"frame hash\""},
    };
    for (const Case& c : cases) {
        writeLines(c.file);
        const auto [code, out, err] = runWith({"--hash-against", (dir / "against.txt").string(), "--hash"});
        EXPECT_EQ(code, c.code) << err;
        EXPECT_THAT(err, HasSubstr(c.message));
        if (c.file == flipped) {
            EXPECT_THAT(err, HasSubstr("at frame 30: hash "));
        }
        if (c.code != 2) {
            EXPECT_THAT(out, HasSubstr("hash "));
        }
    }
}

}  // namespace
}  // namespace tf::app

namespace tf::app {
namespace {

TEST_F(Replay, HashAgainstNamesTheFirstObjectThatDiffers) {
    // The recorded run, and the same with the player's second move a little to the side.
    std::string text;
    {
        std::ifstream in(recorded);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    const std::string turn = "{\"time\": 1.6, \"pointer\": true, \"joystick\": [1, 0]}";
    const std::size_t at = text.find(turn);
    ASSERT_NE(at, std::string::npos) << "the recording no longer turns right at 1.6 s";
    text.replace(at, turn.size(), "{\"time\": 1.6, \"pointer\": true, \"joystick\": [1, 0.3]}");
    const std::string perturbed = (dir / "perturbed.json").string();
    std::ofstream(perturbed) << text;

    auto run = [&](const std::string& input, std::vector<std::string> extra) {
        std::vector<std::string> args = {"sim", "--quiet", "--scene", "Sandbox", "--seconds", "3", "--assets",
                                         test::SourceDir() + "/assets", "--input", input, "--data-dir",
                                         (dir / "data").string(), "--date", "2026-01-05"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::ostringstream out, err;
        const int code = RunCommandLine(args, out, err);
        return std::pair(code, err.str());
    };
    const std::string a = (dir / "a.hashes").string(), b = (dir / "b.hashes").string();
    ASSERT_EQ(run(recorded, {"--hashes", a}).first, 0);
    ASSERT_TRUE(fs::exists(ObjectsFileOf(a)));
    const auto [code, err] = run(perturbed, {"--hashes", b, "--hash-against", a});
    EXPECT_EQ(code, 4);
    // The first frame whose hashes differ, found apart from the runner.
    std::ifstream ia(a), ib(b);
    std::string la, lb;
    while (std::getline(ia, la) && std::getline(ib, lb) && la == lb) {
    }
    ASSERT_NE(la, lb);
    const std::string frame = la.substr(0, la.find(' '));
    EXPECT_GT(std::stoi(frame), 90);  // 1.6 s in
    EXPECT_THAT(err, HasSubstr("at frame " + frame + ": hash "));
    // The rope in the player's hand comes first in the scene; the player itself is named after it.
    EXPECT_THAT(err, HasSubstr("first differs at frame " + frame + ": object \"Home/RopePoint/Rope\" particles; then "));
    EXPECT_THAT(err, testing::ContainsRegex("; then .*object \"Player\" (position|rotation)"));

    // The file compared with is never overwritten by the run it checks.
    const auto [sameCode, sameErr] = run(recorded, {"--hashes", a, "--hash-against", a});
    EXPECT_EQ(sameCode, 2);
    EXPECT_THAT(sameErr, HasSubstr("--hashes and --hash-against name the same file"));
    EXPECT_GT(fs::file_size(a), 0u);

    // A seed of its own: the random source is the first thing that differs.
    const auto [seedCode, seedErr] = run(recorded, {"--seed", "2", "--hash-against", a});
    EXPECT_EQ(seedCode, 4);
    EXPECT_THAT(seedErr, HasSubstr("first differs at frame 1: object \"(engine)\" random\n"));

    // The objects file rebuilt at the last frame (objects come and go before it) is that frame's state:
    // with only the hash altered, no object differs.
    std::vector<std::string> lines;
    for (std::ifstream in(a); std::getline(in, la);) lines.push_back(la);
    ASSERT_EQ(lines.size(), 180u);
    lines.back().back() = lines.back().back() == '0' ? '1' : '0';
    {
        std::ofstream out(a, std::ios::trunc);
        for (const std::string& l : lines) out << l << '\n';
    }
    EXPECT_THAT(run(recorded, {"--hash-against", a}).second,
                HasSubstr("first differs at frame 180: no object differs from the objects file"));

    // Objects files that do not say: a damaged one, and none.
    std::ofstream(ObjectsFileOf(a), std::ios::trunc) << "garbage\n";
    EXPECT_THAT(run(perturbed, {"--hash-against", a}).second, HasSubstr("is not an objects file"));
    fs::remove(ObjectsFileOf(a));
    EXPECT_THAT(run(perturbed, {"--hash-against", a}).second,
                HasSubstr("(no " + ObjectsFileOf(a).string() + " beside it to name the object)"));
}

TEST(RecordedInputFile, WhatIsRecordedReplaysBitForBit) {
    // The edges of what a sample holds: the largest and smallest floats, zeros of either sign (one that
    // only changes its sign is a change too), times that are not short decimals.
    const float big = std::numeric_limits<float>::max(), tiny = std::numeric_limits<float>::denorm_min();
    const std::vector<std::pair<double, engine::InputState>> states = {
        {0.0, {true, {big, -big}, std::nullopt}},
        {1.0 / 60.0, {true, {0.1f, 1e-38f}, Vector2(-1.0f, 0.30000001f)}},
        {0.1 + 0.2, {false, {tiny, -0.0f}, Vector2(-0.0f, 1.0f)}},
        {0.5, {false, {tiny, -0.0f}, Vector2(0.0f, 1.0f)}},
        {123456.78901234567, {false, {-tiny, 3.0f}, std::nullopt}},
        {123457.0, {false, {-tiny, 3.0f}, std::nullopt}},
    };
    RecordingInput recorder(nullptr);
    for (const auto& [time, state] : states) {
        engine::InputState s = state;
        recorder.Fill(0, time, s);
    }
    const auto replay = engine::RecordedInput::Parse(recorder.ToJson(), "rec.json");
    auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    engine::InputState got;
    for (std::size_t i = 0; i < states.size(); ++i) {
        const auto& [time, want] = states[i];
        replay->Fill(0, time, got);
        EXPECT_EQ(want.pointerHeld, got.pointerHeld) << i;
        EXPECT_EQ(bits(want.pointerPosition.x), bits(got.pointerPosition.x)) << i;
        EXPECT_EQ(bits(want.pointerPosition.y), bits(got.pointerPosition.y)) << i;
        ASSERT_EQ(want.joystick.has_value(), got.joystick.has_value()) << i;
        if (want.joystick) {
            EXPECT_EQ(bits(want.joystick->x), bits(got.joystick->x)) << i;
            EXPECT_EQ(bits(want.joystick->y), bits(got.joystick->y)) << i;
        }
    }
    ASSERT_EQ(replay->Samples().size(), 5u);  // the last state is no change
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(replay->Samples()[i].time),
                  std::bit_cast<std::uint64_t>(states[i].first));
}

TEST(Recording, SteeringKeysAreWrittenAndLetGoInTheFile) {
    // Keys held for two samples, then released; the pointer is never pressed.
    auto source = engine::RecordedInput::Parse(R"({"samples": [
        {"time": 0, "joystick": null},
        {"time": 0.5, "joystick": [0, 1], "keys": true},
        {"time": 1.0, "joystick": [1, 0]},
        {"time": 1.5, "joystick": null, "keys": false},
        {"time": 2.0, "pointer": true}]})",
                                               "keys.json");
    const auto want = source->Samples();
    RecordingInput recording(std::move(source));
    engine::InputState state;
    for (int frame = 0; frame <= 150; ++frame) recording.Fill(frame, frame / 60.0, state);
    const auto back = engine::RecordedInput::Parse(recording.ToJson(), "again.json")->Samples();
    ASSERT_EQ(back.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(back[i].state.steeringKeys, want[i].state.steeringKeys) << "sample " << i;
        EXPECT_EQ(back[i].state.pointerHeld, want[i].state.pointerHeld) << "sample " << i;
        EXPECT_EQ(back[i].state.joystick, want[i].state.joystick) << "sample " << i;
    }
}

}  // namespace
}  // namespace tf::app
