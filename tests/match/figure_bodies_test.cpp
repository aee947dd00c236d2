// The bodies the game's own levels give their figures and teams, and what an elimination makes of them.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "match/match_engine.h"
#include "platform/render/assets.h"
#include "player/player.h"

namespace tf {
namespace {
namespace fs = std::filesystem;
using test::MatchEngine;
using test::Named;

// A level of assets/scenes/, loaded and started.
class LevelEngine : public MatchEngine {
public:
    explicit LevelEngine(const std::string& file) {
        Get().Get<engine::RenderAssets>().SetDirectory(test::SourceDir() + "/assets");
        engine::io::LoadSceneFile(test::SourceDir() + "/assets/scenes/" + file, test::SourceDir() + "/assets");
        Frames(1);
    }
};

std::string NameOf(const std::shared_ptr<engine::Material>& m) { return m ? m->Name() : "none"; }

// A figure's body: the skinned mesh of its "Body" child.
engine::SkinnedMeshRenderer* BodyOf(const Component& figure) {
    Transform* body = figure.GetTransform().Find("Body");
    return body ? body->GetObject().GetComponent<engine::SkinnedMeshRenderer>() : nullptr;
}

TEST(FigureBodies, EveryFigureAndEveryRopeTeamOfEveryLevelWearsItsTeamsColour) {
    std::vector<fs::path> scenes;
    for (const auto& entry : fs::directory_iterator(test::SourceDir() + "/assets/scenes"))
        if (entry.path().extension() == ".json" && entry.path().filename() != "build.json") scenes.push_back(entry.path());
    std::sort(scenes.begin(), scenes.end());
    int figures = 0;
    for (const fs::path& file : scenes) {
        SCOPED_TRACE(file.filename().string());
        LevelEngine e(file.filename().string());
        for (RopeHandler* carrier : FindObjectsOfType<RopeHandler>()) {
            const std::string who = carrier->GetObject().Name();
            // The team its ropes carry can capture, and a capture hands the capturer's body on.
            Team* ropeTeam = carrier->Team();
            ASSERT_NE(ropeTeam, nullptr) << who;
            const auto given = ropeTeam->StickmanMaterial();
            ASSERT_NE(given, nullptr) << "the team of " << who << "'s ropes, \"" << ropeTeam->GetObject().Name()
                                      << "\", has no body to give";
            EXPECT_EQ(engine::ToColor32(given->GetColor()), ropeTeam->Color()) << "the body of \"" << ropeTeam->GetObject().Name() << "\"";

            // What the figure wears: its own Team's body, in that team's colour.
            const Team* own = carrier->GetComponent<Team>();
            engine::SkinnedMeshRenderer* body = BodyOf(*carrier);
            if (!body) continue;  // no figure to see (a level's scripted carrier without a model)
            ++figures;
            ASSERT_NE(own, nullptr) << who;
            EXPECT_EQ(own->StickmanMaterial(), body->GetSharedMaterial()) << who << "'s Team does not name its body";
            ASSERT_NE(body->GetSharedMaterial(), nullptr) << who << " is drawn without a material";
            EXPECT_EQ(engine::ToColor32(body->GetSharedMaterial()->GetColor()), own->Color()) << who;
            EXPECT_EQ(own->Color(), ropeTeam->Color()) << who << " wears another colour than its ropes";
        }
    }
    EXPECT_GT(figures, 50);
}

// Level 8 as its matches go: four teams, and figures whose carriers refer to their team's own object.
class Level8Eliminations : public ::testing::Test {
protected:
    // Drains a building that `loser` holds into a capture by `capturer`, with the loser at `points`.
    void Capture(const char* building, Team& loser, Team& capturer, float points) {
        Building* b = Named<Building>(building);
        ASSERT_NE(b, nullptr) << building;
        ASSERT_EQ(b->CapturingSystem().CurrentTeam(), &loser);
        loser.SetPoint(points);
        capturer.SetPoint(40);
        b->CapturingSystem().ApplyEnergy(b->TotalPoints(), capturer);
        ASSERT_EQ(b->TeamId(), capturer.TeamId());
    }
    std::string Body(const char* figure) const {
        const auto* carrier = Named<RopeHandler>(figure);
        return carrier ? NameOf(BodyOf(*carrier)->GetSharedMaterial()) : "no such figure";
    }

    LevelEngine e{"Level8.json"};
    Team& blue = *Named<Team>("Blue");
    Team& red = *Named<Team>("Red");
    Team& green = *Named<Team>("Green");
    Team& yellow = *Named<Team>("Yellow");
};

TEST_F(Level8Eliminations, FiguresOfABeatenSideTakeTheBodyOfTheSideThatBeatIt) {
    Capture("Red Base", red, green, 2);
    // Red's figures refer to Red's object itself; they change through their own Teams at once, so they
    // fight for Green dressed as Green.
    EXPECT_EQ(red.TeamId(), TeamId::Third);
    EXPECT_EQ(NameOf(red.StickmanMaterial()), "GreenBody");
    for (const char* figure : {"Red 1", "Red 2", "Red 3"}) {
        SCOPED_TRACE(figure);
        EXPECT_EQ(Body(figure), "GreenBody");
        EXPECT_EQ(BodyOf(*Named<RopeHandler>(figure))->GetSharedMaterial(), green.StickmanMaterial());
        EXPECT_EQ(Named<Team>(figure)->TeamId(), TeamId::Third);
        EXPECT_EQ(Named<Team>(figure)->Color(), green.Color());
    }

    // Green falls to Blue: Green's own figures and Red's former ones, all of Green's id now, take Blue's body.
    Capture("Green Base", green, blue, 1);
    for (const char* figure : {"Red 1", "Green 1"}) {
        SCOPED_TRACE(figure);
        EXPECT_EQ(Body(figure), "BlueBody");
        EXPECT_EQ(Named<Team>(figure)->TeamId(), TeamId::First);
    }
    EXPECT_EQ(Body("Player"), "BlueBody");
}

TEST_F(Level8Eliminations, ThePlayersFigureKeepsItsBodyWhenItChangesSides) {
    // Yellow beats Blue: the player's figure and its allies take Yellow's side and colour, not its body.
    Capture("Blue Base", blue, yellow, 2);
    EXPECT_EQ(blue.TeamId(), TeamId::Fourth);
    EXPECT_EQ(NameOf(blue.StickmanMaterial()), "BlueBody") << "a team of the player's id keeps its body";
    for (const char* figure : {"Player", "Blue Ally 1"}) {
        SCOPED_TRACE(figure);
        EXPECT_EQ(Named<Team>(figure)->TeamId(), TeamId::Fourth);
        EXPECT_EQ(Named<Team>(figure)->Color(), yellow.Color());
        EXPECT_EQ(Body(figure), "BlueBody");
    }
}

}  // namespace
}  // namespace tf
