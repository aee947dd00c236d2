/*
 * Gives the carrying tests a running scene with its objects looked up, and short helpers to move
 * ropes between hands and sockets. SetUp registers the types, loads the scene, finds the objects
 * by name and gives the ropes their team and building before the first frame. The helpers call the
 * game's own handlers directly, so a test can cause an entry or a plug-in without walking a figure
 * there. The pointers own nothing and are good only while the scene object behind them exists.
 */
#pragma once
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/run/types.h"
#include "carrying/rope_handler.h"
#include "carrying/set_rop_handler.h"
#include "carrying/set_rope_main_trigger.h"
#include "carrying/set_rope_trigger.h"
#include "carrying/types.h"
#include "feedback/sound_handler.h"
#include "match/building.h"
#include "match/team.h"
#include "match/types.h"
#include "platform/audio/source.h"
#include "platform/io/loader.h"
#include "platform/physics/world.h"
#include "player/player.h"
#include "player/player_animator.h"
#include "player/types.h"
#include "ropes/pickup_types.h"
#include "ropes/plug.h"
#include "ropes/rope.h"
#include "ropes/rope_pick_up_trigger.h"
#include "ropes/types.h"
#include "support/test_engine.h"

namespace tf::test {

// tests/scenes/carrying_base.json, loaded and run for one frame. Ropes: P (Blue, from A) at the
// player's hand, Q (Red, from A) at the bot's hand, B (Blue, from B) by the player.
class CarryingScene : public ::testing::Test {
protected:
    void SetUp() override {
        // Registration comes before the load, which has to create the game's components from the
        // scene file.
        app::RegisterAllTypes();
        RegisterMatchTypes();
        RegisterRopesTypes();
        RegisterRopeAidTypes();
        RegisterCarryingTypes();
        RegisterPlayerTypes();
        e.LoadScene([] {
            io::LoadSceneFile(SourceDir() + "/tests/scenes/carrying_base.json", SourceDir() + "/assets");
        });
        blue = Named<Team>("Blue");
        red = Named<Team>("Red");
        a = Named<Building>("A");
        b = Named<Building>("B");
        pickA = Named<RopePickUpTrigger>("PickA");
        pickB = Named<RopePickUpTrigger>("PickB");
        s1 = Named<SetRopeTrigger>("S1");
        s2 = Named<SetRopeTrigger>("S2");
        s3 = Named<SetRopeTrigger>("S3");
        // Shares its name with the building above; the requested type decides which component is
        // found. The same holds for Player and its RopeHandler.
        zone = Named<SetRopeMainTrigger>("B");
        player = Named<Player>("Player");
        carrier = Named<RopeHandler>("Player");
        bot = Named<RopeHandler>("Bot");
        ropeP = Named<Rope>("RopeP");
        ropeQ = Named<Rope>("RopeQ");
        ropeB = Named<Rope>("RopeB");
        // A missing object fails fatally here, before the pointers are used below, and the test
        // body is then not run.
        ASSERT_TRUE(blue && red && a && b && pickA && pickB && s1 && s2 && s3 && zone && player && carrier &&
                    bot && ropeP && ropeQ && ropeB);
        // P and Q share a building but not a team, while P and B share a team but not a building,
        // so a test can vary one of the two alone.
        ropeP->SetTeamId(blue);
        ropeP->SetBuilding(a);
        ropeQ->SetTeamId(red);
        ropeQ->SetBuilding(a);
        ropeB->SetTeamId(blue);
        ropeB->SetBuilding(b);
        e.Frames(1);
    }

    // What the physics does when `figure`'s collider enters or leaves `receiver`'s trigger volume.
    static void Enter(Component& receiver, Component& figure) {
        // Goes straight to the receiver's handler, with no physics step needed. The figure must
        // have a Collider on its own object.
        engine::PhysicsDispatch::TriggerEnter(receiver, *figure.GetComponent<engine::Collider>());
    }
    static void Exit(Component& receiver, Component& figure) {
        engine::PhysicsDispatch::TriggerExit(receiver, *figure.GetComponent<engine::Collider>());
    }
    // The carrier takes `rope` as from a pick-up socket's hand-out.
    static void Give(RopeHandler& handler, Rope& rope, RopePickUpTrigger* from) {
        // The socket is set before the rope is taken; with null the handler keeps the trigger it
        // had.
        if (from) handler.SetTrigger(from);
        handler.TakeRope(&rope);
    }
    // Plugs `rope` into `socket` through the bot's hand, at once.
    void Plug(SetRopeTrigger& socket, Rope& rope) {
        // Going through the bot leaves the player's hand and its event counters alone. The source
        // is pickA whichever rope is plugged in.
        Give(*bot, rope, pickA);
        socket.ForceAttach(bot);
    }
    // The audio source on a named child of the SoundHandler's object, such as "PickUp" or "Set".
    // The child must exist.
    static engine::AudioSource* Sound(std::string_view child) {
        return SoundHandler::Instance()
            ->GetTransform()
            .Find(child)
            ->GetObject()
            .GetComponent<engine::AudioSource>();
    }
    std::string PlayerAnimatorState() const {
        return player->Animator() ? player->Animator()->CurrentState() : std::string("(none)");
    }
    // Tells where a rope is: the parent is a hand's rope point while carried and a socket's
    // "Connect" child once plugged in.
    static Transform* PlugParent(Rope& rope) { return rope.Plug()->GetTransform().Parent(); }
    static Transform& Hand(RopeHandler& handler) { return *handler.RopePoint(); }
    static Transform& ConnectPoint(SetRopeTrigger& socket) { return *socket.GetTransform().Find("Connect"); }

    TestEngine e;
    Team* blue = nullptr;
    Team* red = nullptr;
    Building* a = nullptr;
    Building* b = nullptr;
    RopePickUpTrigger* pickA = nullptr;
    RopePickUpTrigger* pickB = nullptr;
    SetRopeTrigger* s1 = nullptr;
    SetRopeTrigger* s2 = nullptr;
    SetRopeTrigger* s3 = nullptr;
    SetRopeMainTrigger* zone = nullptr;
    Player* player = nullptr;
    RopeHandler* carrier = nullptr;
    RopeHandler* bot = nullptr;
    Rope* ropeP = nullptr;
    Rope* ropeQ = nullptr;
    Rope* ropeB = nullptr;
};

}  // namespace tf::test
