#pragma once
#include <string>
#include <string_view>

#include "app/run/types.h"
#include "carrying/rope_handler.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/io/loader.h"
#include "ropes/rope.h"
#include "support/test_engine.h"

namespace tf::test {

// An engine with every component type registered and an empty active scene, for scenes written as
// text or read from tests/scenes/.
class MatchEngine : public TestEngine {
public:
    MatchEngine() {
        app::RegisterAllTypes();
        LoadScene([] {});
    }
    void Load(std::string_view text) { engine::io::LoadSceneText(text, "match.json", SourceDir() + "/assets"); }
    void LoadFile(const std::string& name) {
        engine::io::LoadSceneFile(SourceDir() + "/tests/scenes/" + name, SourceDir() + "/assets");
    }
};

// The component T on the object named `name`, or null.
// A bare rope of `team`, as the spawner would hand it out (no simulated body).
inline Rope* MakeRope(Team* team, std::string name = "Rope") {
    Rope* rope = SceneObject::Create(std::move(name))->AddComponent<Rope>();
    rope->SetTeamId(team);
    return rope;
}

}  // namespace tf::test
