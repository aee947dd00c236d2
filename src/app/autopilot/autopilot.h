#pragma once
// A stand-in for the person holding the phone: it plays the player's figure through the joystick's axes
// and the pointer only, from what the screen shows (buildings with their colours, points and rope slots,
// sockets and the ropes in them, figures, the level's ground and obstacles, tearing stations, the camera's
// view, the buttons of the interface). It never reads a bot's plans or a component's private state.
#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/game_api.h"
#include "platform/ui/input.h"

namespace tf {
class Building;
class Player;
class Rope;
class RopePickUpTrigger;
class SetRopeMainTrigger;
class SetRopeTrigger;
}  // namespace tf

namespace tf::engine {
class Button;
class SphereCollider;
}

namespace tf::app {

// How well the autopilot plays.
struct AutopilotSkill {
    // Seconds between seeing that something changed and acting on it (a new plan, an end screen).
    double reaction = 0.35;
    // Degrees: the stick's angle misses the intended direction by up to this much, drawn anew every look.
    float aimNoise = 8.0f;
    // Seconds an end screen is looked at before its button is pressed, on top of the reaction.
    double readPause = 1.2;
    // Seconds, at most: every change of plan waits a further draw of up to this long (a person who
    // stops to think, or looks elsewhere for a moment).
    double hesitation = 0.8;
    // Seconds, at most: how wrong the weighing of a building is. Each building's plans cost a drawn
    // extra that holds for a while, so that a player may go for a near building instead of the right one.
    float misjudge = 4.0f;
    // Seconds an enemy rope must have been plugged into one of our buildings before it is noticed.
    double notice = 1.5;

    static AutopilotSkill Weak() { return {0.9, 22.0f, 2.5, 2.5, 14.0f, 3.0}; }
    static AutopilotSkill Normal() { return {}; }
    static AutopilotSkill Strong() { return {0.12, 2.0f, 0.6, 0.3, 1.5f, 0.2}; }
    // "weak", "normal" or "strong"; none for any other name.
    static std::optional<AutopilotSkill> Preset(std::string_view name);
};

// The input source of a run that nobody steers by hand. Deterministic: its only randomness is its own
// engine random source, seeded from the run's seed, so the match's own random stream is left untouched.
class Autopilot final : public engine::InputSource {
public:
    explicit Autopilot(std::uint64_t seed, AutopilotSkill skill = {});

    void Fill(std::int64_t frame, double time, engine::InputState& state) override;

    const AutopilotSkill& Skill() const { return _skill; }
    // What it is about: "idle", "take" (waiting at a pick-up socket or a lying cable's post), "carry",
    // "break" (an enemy rope), "pull" (an own rope out of a socket), "tear" (a rope that can reach nothing,
    // to free its building's slot) or "press" (an end screen's button).
    std::string_view Activity() const;

    // Seconds between two looks at the field, on average: each gap is drawn from a band around it, and
    // the first look comes a draw of up to one period into the run, so that a person's looks do not
    // fall on the same frames from run to run.
    static constexpr double kLookPeriod = 0.1;
    static constexpr double kLookJitter = 0.5;  // share of the period a gap may be shorter or longer

private:
    enum class Kind { Idle, Take, Carry, Break, Pull, Tear, Press };
    struct Goal {
        Kind kind = Kind::Idle;
        Ref<Component> target;  // the socket, pick-up socket or button the goal is about
        bool Same(const Goal& o) const { return kind == o.kind && target == o.target; }
    };
    // A round spot to keep out of (x, z), radius in metres.
    struct Spot {
        Vector2 centre;
        float radius;
    };

    void Look(double time);
    Goal Decide(Player& player) const;
    void Steer(Player& player, double time);
    void PressButtons(double time, engine::InputState& state);
    // Where the goal's figure should stand, or none when it has nothing to reach.
    std::optional<Vector3> GoalPoint(const Goal& goal) const;
    std::vector<Spot> SpotsToAvoid(const Player& player, const Goal& goal) const;
    float PathLength(Vector3 from, Vector3 to) const;
    // `remembered`: through the mesh's memory of paths asked before (for points asked again).
    std::vector<Vector3> PathCorners(Vector3 from, Vector3 to, bool remembered = true) const;
    // Seconds of walking and capturing that plugging a rope from `source` into `socket` costs; none when
    // it does not pay, the rope would tear on the way, or it cannot cost less than `bound`.
    std::optional<float> CarryCost(const Building* source, Vector3 ropeStart, float reach, Vector3 from,
                                   const SetRopeTrigger& socket, std::int32_t me,
                                   float bound = std::numeric_limits<float>::infinity()) const;
    // Seconds, lower for the more urgent: walking into `socket` to break the enemy rope in it.
    float BreakCost(const SetRopeTrigger& socket, Vector3 from) const;
    std::optional<float> BestCarryCost(const Building* source, Vector3 ropeStart, float reach, Vector3 from,
                                       std::int32_t me,
                                       float bound = std::numeric_limits<float>::infinity()) const;
    // Whether taking a rope at `socket` (a pick-up socket, or an own socket to pull it out of), after
    // walking there from `at` and waiting `wait` seconds, may cost less than `bestCost`: false only when
    // the real walk's plan could not.
    bool WorthAWalk(const Building* source, Vector3 ropeStart, float reach, Vector3 socket, Vector3 at, float wait,
                    std::int32_t me, float bestCost) const;
    // Seen plugged in at some time, so no longer tearing when carried.
    bool WasPlaced(const Rope& rope) const;
    // Whether an enemy rope in a socket has been there long enough to be noticed.
    bool Noticed(const Rope& rope) const;
    // Whether the figure can walk there: a path on the mesh that no standing obstacle the mesh does
    // not know (a wall) cuts.
    bool Reachable(Vector3 from, Vector3 to) const;
    // The drawn extra cost of plans that end in `building` (see AutopilotSkill::misjudge).
    float Misjudged(const Building* building) const;
    // Draws the extras of the buildings whose judgement is new or has run out, in scene search order.
    void Rejudge();
    // How far `rope` can be carried from its start: without end for a rope that was plugged in once.
    float Reach(const Rope& rope) const;
    engine::Button* ButtonToPress() const;
    Vector2 StickFor(Vector3 worldDirection) const;
    // Where walking with `rope` tears it: the reachable ground farthest from its start.
    Vector3 TearPoint(const Rope& rope, Vector3 from) const;

    // The plans a look weighed, with their costs in seconds, for the debug log (kept only while it is on).
    struct Weighed {
        Kind kind;
        const Component* target;
        float cost;
    };
    void Weigh(Kind kind, const Component* target, float cost) const {
        if (_logDecisions) _weighed.push_back({kind, target, cost});
    }
    void LogDecision(const Goal& goal) const;
    mutable std::vector<Weighed> _weighed;
    bool _logDecisions = false;

    // What a look sees once instead of once per pair of sockets weighed. Path lengths are pure functions
    // of their two points on one built mesh, and sockets stand still: lengths between fixed points are
    // kept from look to look, those from the figure's own position for the look only. The sockets by
    // distance from a point are kept while the sockets are the same ones in the same places.
    void SeeField();
    using PointPair = std::array<std::uint32_t, 6>;
    struct PointPairHash {
        std::size_t operator()(const PointPair& k) const;
    };
    mutable std::unordered_map<PointPair, float, PointPairHash> _lengths;      // between fixed points
    mutable std::unordered_map<PointPair, float, PointPairHash> _lookLengths;  // from `_eyes`, this look
    Vector3 _eyes{0.0f};
    bool _eyesSeen = false;
    // The mesh the lengths were measured on: the world, its build count and the mesh itself.
    const void* _lengthsWorld = nullptr;
    std::uint32_t _lengthsBuild = 0;
    const void* _lengthsMesh = nullptr;
    struct SocketSeen {
        SetRopeTrigger* socket;
        Vector3 position;
    };
    std::vector<SocketSeen> _sockets;  // as this look sees them, in search order
    using Point = std::array<std::uint32_t, 3>;
    struct PointHash {
        std::size_t operator()(const Point& k) const;
    };
    mutable std::unordered_map<Point, std::vector<SetRopeTrigger*>, PointHash> _nearest;
    // Saw blades' ground circles, widened by the margin a carried rope keeps from them.
    struct Blade {
        Vector2 centre;
        float radius;
    };
    std::vector<Blade> _blades;
    bool _pointsNonNegative = true;
    // What the sockets' and zones' own objects hold, looked up again only once the scene has changed (a
    // component added, destroyed or switched): every look asks it of every socket.
    const engine::SphereCollider* SphereOf(const Component& c) const;
    const Building* BuildingOf(const SetRopeMainTrigger& zone) const;
    void ForgetParts() const;
    mutable std::unordered_map<const Component*, const engine::SphereCollider*> _spheres;
    mutable std::unordered_map<const Component*, const Building*> _zoneBuildings;
    mutable const void* _partsEngine = nullptr;
    mutable std::uint64_t _partsSceneVersion = 0;

    engine::RandomSource _rng;
    AutopilotSkill _skill;
    double _nextLook = 0.0;
    Goal _goal;
    double _staleSince = -1.0;  // since when another plan looks better than the one under way
    bool _staleForPress = false;  // whether that better plan is an end screen's button
    // A rope from the building strained on its way to the socket; not tried again until then.
    struct OutOfReach {
        std::uint64_t building, socket;
        double until;
    };
    std::vector<OutOfReach> _outOfReach;
    // Ropes seen plugged in, as long as they exist, and by their instance ids (never reused) when each
    // was first seen, for the question asked of every socket a look weighs: a list to search made a look
    // grow with the ropes placed times the sockets. Looked up only, never walked.
    struct Placed {
        Ref<Rope> rope;
        std::uint64_t id;
    };
    std::vector<Placed> _placed;
    std::unordered_map<std::uint64_t, double> _placedSince;
    struct Judgement {
        std::uint64_t building;
        float extra;   // seconds added to its plans
        double until;  // redrawn then
    };
    std::vector<Judgement> _judgements;      // in scene search order
    double _hesitate = 0.0;                  // this change of plan's extra wait
    std::optional<Vector3> _tearPoint;       // where a rope to be torn is walked to
    double _breakAgainAt = -1.0;             // no break with empty hands before then
    double _now = 0.0;                       // the time of the look under way
    float _speed = 6.0f;  // the figure's running speed as seen, units per second

    // Steering: the point headed for this look, and whether to stand still instead.
    std::optional<Vector3> _heading;
    float _noise = 0.0f;  // radians, this look's aim error
    // A figure that pushes the stick but does not get anywhere steps aside for a moment.
    std::deque<std::pair<double, Vector3>> _trail;
    double _sidestepUntil = -1.0;
    float _sidestepSign = 1.0f;
    int _sidesteps = 0;  // steps aside in a row at the same wall
    // Waiting at a pick-up socket: since when, and until when to step out and back in.
    double _waitingSince = -1.0;
    double _stepOutUntil = -1.0;

    // The end screen's button: when it was first seen, and the press under way.
    Ref<engine::Button> _button;
    double _pressAt = -1.0;
    double _releaseAt = -1.0;
    Vector2 _pressPoint{0.0f};
    bool _pressing = false;
};

}  // namespace tf::app
