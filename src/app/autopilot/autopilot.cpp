#include "app/autopilot/autopilot.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>

#include <glm/geometric.hpp>

#include "carrying/player_rope_destroyer.h"
#include "carrying/rope_handler.h"
#include "carrying/set_rope_main_trigger.h"
#include "carrying/set_rope_trigger.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/core/trig.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/nav_world.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/ui/button.h"
#include "platform/ui/widgets.h"
#include "player/player.h"
#include "player/player_mover.h"
#include "ropes/rope.h"
#include "ropes/rope_aids.h"
#include "ropes/rope_pick_up_trigger.h"
#include "ropes/saw.h"

namespace tf::app {

namespace {
using engine::Button;
using engine::Camera;
using engine::InputState;

constexpr float kArrive = 0.3f;          // m: a point this close (on the ground) is reached
constexpr float kCornerReached = 0.35f;  // m: a path corner this close is passed
constexpr float kFigureRadius = 0.35f;   // m: how wide the figure is, as it looks
constexpr float kZoneMargin = 0.6f;      // m: kept between the figure and a zone it must not enter
constexpr float kStationMargin = 0.8f;   // m: the same for a tearing station
constexpr float kSawMargin = 0.8f;       // m: kept between a carried rope and a saw blade
// How much of the stretch at which a segment tears the autopilot dares: the solver pulls a carried rope
// unevenly, so it gives at about 0.8 of that stretch over its whole length, and ways bend.
constexpr float kReachShare = 0.7f;
// A carried rope drawn out beyond this share of its tearing stretch is about to give: the socket it was
// carried to is too far.
constexpr float kStrainShare = 0.76f;
constexpr double kStrainMemory = 45.0;  // seconds a socket stays out of reach of a strained rope's building
// A plan already under way wins over a new one unless the new one saves this many seconds.
constexpr float kStickiness = 1.5f;
// Own ropes in a building that holds this many points do more good elsewhere.
constexpr int kPullOutPoints = 45;
// Seconds past a pick-up socket's delay after which a figure standing there without a rope steps out
// and in again (someone else's taking may have held the socket).
constexpr double kTakeRetry = 1.5;
constexpr double kStepOut = 0.6;  // seconds spent stepping out
constexpr double kStuckWindow = 1.0;   // seconds over which progress is judged
constexpr float kStuckDistance = 0.5f;  // m: less than this in the window while pushing is being stuck
constexpr double kSidestep = 0.5;       // seconds of stepping aside
constexpr double kPressHold = 0.1;      // seconds a finger rests on a button
constexpr double kBreakPause = 1.5;     // seconds between two breaks with empty hands
constexpr double kPressRetry = 1.5;     // seconds before pressing again a button that is still shown
constexpr float kTearStep = 2.0f;       // m: how far back a tear point off the ground is looked for
// The rope length a figure expects before it has seen one (the game's cable, 11.75 m, tearing at 3x).
constexpr float kDefaultReach = 11.75f * 3.0f * kReachShare;

Vector2 Flat(Vector3 v) { return {v.x, v.z}; }
float FlatDistance(Vector3 a, Vector3 b) { return glm::length(Flat(a) - Flat(b)); }
Vector2 Rotated(Vector2 v, float radians) {
    const float c = engine::Cos(radians), s = engine::Sin(radians);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}
float Cross(Vector2 a, Vector2 b) { return a.x * b.y - a.y * b.x; }

Vector3 PositionOf(const Component& c) { return c.GetTransform().Position(); }

// How close the segment a-b comes to `p`, on the ground.
float SegmentDistance(Vector2 a, Vector2 b, Vector2 p) {
    const Vector2 ab = b - a;
    const float len2 = glm::dot(ab, ab);
    const float t = len2 > 1e-6f ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return glm::length(a + ab * t - p);
}

// The ground a collider covers, as a circle around it (a box by its half diagonal).
float FlatRadius(const engine::Collider& c) {
    const engine::ColliderShape s = c.WorldShape();
    if (s.kind == engine::ColliderShape::Kind::Box) return glm::length(Vector2(s.halfExtents.x, s.halfExtents.z));
    return s.radius;
}

// How far a rope's plug can be carried from its start before the rope tears, with slack.
float ReachOf(const Rope& rope) {
    const engine::SimulatedRope* sim = rope.SimulatedRope();
    if (!sim) return kDefaultReach;
    return sim->RestLength() * sim->Blueprint()._tearResistance * kReachShare;
}

int Points(const Building& b) { return b.TotalPoints(); }
}  // namespace

std::optional<AutopilotSkill> AutopilotSkill::Preset(std::string_view name) {
    if (name == "weak") return Weak();
    if (name == "normal") return Normal();
    if (name == "strong") return Strong();
    return std::nullopt;
}

Autopilot::Autopilot(std::uint64_t seed, AutopilotSkill skill)
    // Its own stream: mixed so that it never runs in step with the match's source of the same seed.
    : _rng(seed ^ 0x9e3779b97f4a7c15ull), _skill(skill) {
    _nextLook = static_cast<double>(_rng.Range(0.0f, static_cast<float>(kLookPeriod)));
}

std::string_view Autopilot::Activity() const {
    switch (_goal.kind) {
        case Kind::Idle: return "idle";
        case Kind::Take: return "take";
        case Kind::Carry: return "carry";
        case Kind::Break: return "break";
        case Kind::Pull: return "pull";
        case Kind::Tear: return "tear";
        case Kind::Press: return "press";
    }
    return "idle";
}

void Autopilot::Fill(std::int64_t, double time, InputState& state) {
    if (!engine::Engine::Current()) return;
    const Vector2 screen = engine::Screen::Size();
    // Off the buttons of the end screens: a thumb low on the screen.
    const Vector2 rest(screen.x * 0.5f, screen.y * 0.12f);
    if (time >= _nextLook) {
        Look(time);
        const auto jitter = static_cast<float>(kLookJitter);
        _nextLook = time + kLookPeriod * (1.0 + static_cast<double>(_rng.Range(-jitter, jitter)));
    }
    state.joystick = Vector2(0.0f);
    state.pointerHeld = false;
    state.pointerPosition = rest;
    if (_goal.kind == Kind::Press) {
        PressButtons(time, state);
        return;
    }
    Player* player = FindObjectOfType<Player>();
    if (!player || !_heading) return;
    const Vector3 at = PositionOf(*player);
    if (const auto point = GoalPoint(_goal); point && _stepOutUntil < time && FlatDistance(at, *point) < kArrive)
        return;  // there: stand still until the look after next says otherwise
    Vector2 dir = Flat(*_heading) - Flat(at);
    if (glm::length(dir) < 1e-3f) return;
    dir = Rotated(glm::normalize(dir), _noise);
    if (time < _sidestepUntil) dir = Rotated(dir, _sidestepSign * 1.5707964f);
    state.joystick = StickFor(Vector3(dir.x, 0.0f, dir.y));
    state.pointerHeld = true;
}

void Autopilot::Look(double time) {
    Player* player = FindObjectOfType<Player>();
    // A rope that strains is seen to: the socket it is carried to is out of its reach.
    // Remembered for a while: a rope from the same building will not reach that socket either, but the
    // field changes (ropes lie otherwise, figures stand elsewhere), so it is tried again later.
    const RopeHandler* hand = player ? player->RopeHandler() : nullptr;
    if (const Rope* rope = hand && hand->HasRope() ? hand->CurrentRope() : nullptr;
        rope && rope->SimulatedRope() && rope->Building() && !WasPlaced(*rope) && _goal.kind == Kind::Carry &&
        _goal.target) {
        const engine::SimulatedRope& sim = *rope->SimulatedRope();
        if (sim.CurrentLength() > sim.RestLength() * sim.Blueprint()._tearResistance * kStrainShare)
            _outOfReach.push_back({rope->Building()->InstanceId(), _goal.target->InstanceId(), time + kStrainMemory});
    }
    std::erase_if(_outOfReach, [time](const OutOfReach& o) { return o.until <= time; });
    // A rope once plugged in no longer tears by stretching, wherever it is carried later: remembered
    // from the sight of it in a socket.
    std::erase_if(_placed, [this](const Placed& p) {
        if (p.rope) return false;
        _placedSince.erase(p.id);
        return true;
    });
    for (SetRopeTrigger* s : FindObjectsOfType<SetRopeTrigger>())
        if (Rope* r = s->CurrentRope(); r && r->IsConnected() && _placedSince.emplace(r->InstanceId(), time).second)
            _placed.push_back({Ref<Rope>(r), r->InstanceId()});
    // A break just done: the hand refuses ropes for a moment after a snatch, so a person waits before the
    // next one. A snatch shows as the figure's kick, which holds it still.
    if (hand && !hand->HasRope() && player->Mover() && !player->Mover()->IsEnabled())
        _breakAgainAt = time + kBreakPause;
    _now = time;
    _logDecisions = engine::Engine::Require().Logger().should_log(spdlog::level::debug);
    _weighed.clear();
    Rejudge();
    Goal want;
    if (Button* b = ButtonToPress())
        want = {Kind::Press, Ref<Component>(b)};
    else if (player) {
        SeeField();
        want = Decide(*player);
    }

    // A change of plan waits for the reaction time from the moment the plan under way stopped being the
    // best; then the latest view decides (a field that keeps changing must not hold the figure still).
    if (want.Same(_goal)) {
        _staleSince = -1.0;
    } else if (_staleSince < 0.0 || (want.kind == Kind::Press) != _staleForPress) {
        // An end screen is read from the moment it is seen, not from an earlier change of plan.
        _staleSince = time;
        _staleForPress = want.kind == Kind::Press;
        // An end screen is read, not hesitated over: its pause is the read pause.
        _hesitate = want.kind != Kind::Press && _skill.hesitation > 0.0
                        ? static_cast<double>(_rng.Range(0.0f, static_cast<float>(_skill.hesitation)))
                        : 0.0;
    }
    if (_staleSince >= 0.0 && time - _staleSince >= _skill.reaction + _hesitate) {
        if (_logDecisions) LogDecision(want);
        _goal = want;
        _staleSince = -1.0;
        _tearPoint.reset();
        if (const auto* rope = dynamic_cast<const Rope*>(_goal.target.Get()); rope && player)
            _tearPoint = TearPoint(*rope, PositionOf(*player));
        _waitingSince = -1.0;
        _stepOutUntil = -1.0;
        if (_goal.kind == Kind::Press) {
            _pressing = false;
            _pressAt = time + _skill.readPause + static_cast<double>(_rng.Range(0.0f, 0.4f));
        }
    }

    _noise = glm::radians(0.5f * (_rng.Range(-_skill.aimNoise, _skill.aimNoise) +
                                  _rng.Range(-_skill.aimNoise, _skill.aimNoise)));
    if (player)
        Steer(*player, time);
    else
        _heading.reset();
}

namespace {
std::string_view KindName(int kind) {
    constexpr std::string_view kNames[] = {"idle", "take a rope at", "carry the rope to", "break the rope at",
                                           "pull out our rope at", "tear the rope", "press"};
    return kNames[kind];
}

// A goal's target as the screen shows it: the building a socket belongs to, a button's or an object's name.
std::string TargetName(const Component* target) {
    if (!target) return "nothing";
    if (const auto* s = dynamic_cast<const SetRopeTrigger*>(target); s && s->Building())
        return s->Building()->GetObject().Name();
    if (const auto* p = dynamic_cast<const RopePickUpTrigger*>(target); p && p->Building())
        return p->Building()->GetObject().Name();
    return target->GetObject().Name();
}
}  // namespace

void Autopilot::LogDecision(const Goal& goal) const {
    const auto name = [](Kind kind, const Component* target) {
        return fmt::format("{} {}", KindName(static_cast<int>(kind)), TargetName(target));
    };
    if (goal.kind == Kind::Idle && _weighed.empty()) {
        Log::Debug("autopilot: idle, nothing worth doing");
        return;
    }
    if (goal.kind == Kind::Press || goal.kind == Kind::Idle) {
        Log::Debug("autopilot: {}", name(goal.kind, goal.target.Get()));
        return;
    }
    std::vector<Weighed> others = _weighed;
    std::stable_sort(others.begin(), others.end(), [](const Weighed& a, const Weighed& b) { return a.cost < b.cost; });
    std::string chosen = name(goal.kind, goal.target.Get()), rest;
    std::size_t shown = 0;
    for (const Weighed& w : others) {
        if (w.kind == goal.kind && w.target == goal.target.Get()) {
            chosen += fmt::format(" (cost {:.2f} s)", w.cost);
            continue;
        }
        if (shown++ < 5) rest += fmt::format("{}{} {:.2f} s", rest.empty() ? "" : ", ", name(w.kind, w.target), w.cost);
    }
    // Costs are seconds of walking and capturing, less for the more urgent (a break of a rope draining us).
    const std::string why = goal.kind == Kind::Tear ? std::string("its rope can reach nothing that pays")
                                                    : fmt::format("the cheapest of {} plans weighed", others.size());
    Log::Debug("autopilot: {}: {}{}{}", chosen, why, rest.empty() ? "" : "; then ",
               rest + (shown > 5 ? fmt::format(" and {} more", shown - 5) : ""));
}

std::optional<Vector3> Autopilot::GoalPoint(const Goal& goal) const {
    if (goal.kind == Kind::Idle || goal.kind == Kind::Press || !goal.target) return std::nullopt;
    if (goal.kind == Kind::Tear && dynamic_cast<const Rope*>(goal.target.Get())) return _tearPoint;
    return PositionOf(*goal.target);
}

Vector3 Autopilot::TearPoint(const Rope& rope, Vector3 from) const {
    const Vector3 start = rope.StartPoint() ? rope.StartPoint()->Position() : from;
    const engine::SimulatedRope* sim = rope.SimulatedRope();
    const float tears = (sim ? sim->RestLength() * sim->Blueprint()._tearResistance : 35.0f) + 4.0f;
    const engine::NavMesh* mesh = nullptr;
    if (auto* world = engine::Engine::Require().TryGet<engine::NavMeshWorld>()) mesh = world->BuiltMesh();
    if (mesh && mesh->Empty()) mesh = nullptr;
    Vector3 best = from;
    float bestDistance = -1.0f;
    for (int i = 0; i < 8; ++i) {
        const float angle = static_cast<float>(i) * 0.7853982f;
        const Vector3 way(engine::Cos(angle), 0.0f, engine::Sin(angle));
        // As far as the ground goes that way. A point past the level's edge has no path at all, and
        // walking at it only presses the figure against the edge: come back until there is ground.
        Vector3 end = start + way * tears;
        if (mesh) {
            end = from;
            for (float out = tears; out > 0.0f; out -= kTearStep) {
                const engine::NavPath path = mesh->CalculatePath(from, start + way * out);
                if (path.status != engine::NavPathStatus::Invalid && !path.corners.empty()) {
                    end = path.corners.back();
                    break;
                }
            }
        }
        const float d = FlatDistance(end, start);
        if (d > bestDistance + 0.5f) {
            bestDistance = d;
            best = end;
        }
    }
    return best;
}

namespace {
std::uint32_t Bits(float v) { return std::bit_cast<std::uint32_t>(v); }
std::size_t Mix(std::span<const std::uint32_t> words) {
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint32_t w : words) h = (h ^ w) * 1099511628211ull;
    return static_cast<std::size_t>(h);
}
// Lengths between fixed points kept at most: sockets squared on the largest levels, with room.
constexpr std::size_t kMaxLengths = 1u << 15;
}  // namespace

std::size_t Autopilot::PointPairHash::operator()(const PointPair& k) const { return Mix(k); }
std::size_t Autopilot::PointHash::operator()(const Point& k) const { return Mix(k); }

void Autopilot::SeeField() {
    const engine::NavMeshWorld* world = engine::Engine::Require().TryGet<engine::NavMeshWorld>();
    const engine::NavMesh* mesh = world ? world->BuiltMesh() : nullptr;
    const std::uint32_t build = world ? world->BuildCount() : 0;
    if (world != _lengthsWorld || build != _lengthsBuild || mesh != _lengthsMesh || _lengths.size() > kMaxLengths) {
        _lengths.clear();
        _lengthsWorld = world;
        _lengthsBuild = build;
        _lengthsMesh = mesh;
        _lookLengths.clear();
    }
    const Player* player = FindObjectOfType<Player>();
    const Vector3 eyes = player ? PositionOf(*player) : Vector3(0.0f);
    // Lengths from where the figure stood at the last look hold for as long as it stands there (waiting
    // at a socket, kicking); once it has moved, none is asked again.
    if (!player || !_eyesSeen || Bits(eyes.x) != Bits(_eyes.x) || Bits(eyes.y) != Bits(_eyes.y) ||
        Bits(eyes.z) != Bits(_eyes.z))
        _lookLengths.clear();
    _eyesSeen = player != nullptr;
    _eyes = eyes;

    const auto sockets = FindObjectsOfType<SetRopeTrigger>();
    bool same = sockets.size() == _sockets.size();
    std::size_t i = 0;
    for (SetRopeTrigger* s : sockets) {
        const Vector3 p = PositionOf(*s);
        if (same && (_sockets[i].socket != s || Bits(_sockets[i].position.x) != Bits(p.x) ||
                     Bits(_sockets[i].position.y) != Bits(p.y) || Bits(_sockets[i].position.z) != Bits(p.z)))
            same = false;
        ++i;
    }
    if (!same) {
        _nearest.clear();
        _sockets.clear();
        for (SetRopeTrigger* s : sockets) _sockets.push_back({s, PositionOf(*s)});
    }

    // The early end of the nearest-first search below assumes no building below zero points.
    _pointsNonNegative = true;
    for (const Building* b : FindObjectsOfType<Building>()) _pointsNonNegative &= Points(*b) >= 0;

    _blades.clear();
    for (const Saw* saw : FindObjectsOfType<Saw>())
        for (const engine::Collider* c : saw->GetComponents<engine::Collider>())
            if (c->IsLive()) _blades.push_back({Flat(c->WorldShape().center), FlatRadius(*c) + kSawMargin});
}

float Autopilot::PathLength(Vector3 from, Vector3 to) const {
    const PointPair key{Bits(from.x), Bits(from.y), Bits(from.z), Bits(to.x), Bits(to.y), Bits(to.z)};
    const bool fromEyes =
        _eyesSeen && Bits(from.x) == Bits(_eyes.x) && Bits(from.y) == Bits(_eyes.y) && Bits(from.z) == Bits(_eyes.z);
    auto& lengths = fromEyes ? _lookLengths : _lengths;
    if (const auto it = lengths.find(key); it != lengths.end()) return it->second;
    // The mesh need not remember a way from the eyes: this look's lengths do, and the next look's eyes
    // are elsewhere.
    const std::vector<Vector3> corners = PathCorners(from, to, !fromEyes);
    float length = 0.0f;
    for (std::size_t i = 1; i < corners.size(); ++i) length += FlatDistance(corners[i - 1], corners[i]);
    lengths.emplace(key, length);
    return length;
}

std::vector<Vector3> Autopilot::PathCorners(Vector3 from, Vector3 to, bool remembered) const {
    // The mesh the level's walkers use, as last built: looking never rebuilds it, so that the autopilot
    // cannot change when the bots' paths are recomputed.
    if (auto* world = engine::Engine::Require().TryGet<engine::NavMeshWorld>())
        if (const engine::NavMesh* mesh = world->BuiltMesh(); mesh && !mesh->Empty()) {
            engine::NavPath path = remembered ? mesh->CalculatePath(from, to) : mesh->FindPath(from, to);
            if (path.status != engine::NavPathStatus::Invalid && !path.corners.empty()) {
                // A target just off the walkable ground (inside a socket's footprint) is still walked to.
                if (path.status == engine::NavPathStatus::Complete && FlatDistance(path.corners.back(), to) > kArrive)
                    path.corners.push_back(to);
                path.corners.front() = from;
                return path.corners;
            }
        }
    return {from, to};
}

std::optional<float> Autopilot::CarryCost(const Building* source, Vector3 ropeStart, float reach, Vector3 from,
                                          const SetRopeTrigger& socket, std::int32_t me, float bound) const {
    const Building* target = socket.Building();
    if (!target || target == source || !socket.IsLive()) return std::nullopt;
    if (source && std::any_of(_outOfReach.begin(), _outOfReach.end(), [&](const OutOfReach& o) {
            return o.building == source->InstanceId() && o.socket == socket.InstanceId();
        }))
        return std::nullopt;
    // A socket that holds another side's rope takes ours too: walking in breaks theirs and plugs ours.
    const Rope* held = socket.CurrentRope();
    const bool breaks = held && held->IsConnected() && static_cast<std::int32_t>(held->TeamId()) != me;
    if (held && !breaks) return std::nullopt;
    const Vector3 at = PositionOf(socket);
    // No way is shorter than the straight line, which costs no path query.
    const bool limited = std::isfinite(reach);
    if (limited && FlatDistance(ropeStart, at) > reach) return std::nullopt;
    // A rope drawn taut from its building to the socket would lie across a saw blade and be cut.
    for (const Blade& blade : _blades)
        if (SegmentDistance(Flat(ropeStart), Flat(at), blade.centre) < blade.radius) return std::nullopt;
    const auto team = static_cast<std::int32_t>(target->TeamId());
    int ours = 0, helping = 0, draining = 0;
    for (const ListedRope& r : target->SettedRopes()) {
        if (!r.IsConnected() || (breaks && r.Get() == held)) continue;
        const auto rt = static_cast<std::int32_t>(r.TeamId());
        if (rt == me)
            ++ours;
        else if (rt == team)
            ++helping;
        else
            ++draining;
    }
    const float broken = breaks ? 1.0f : 0.0f;  // one enemy rope fewer: a second or so saved
    // Only worth a rope while others drain it, the sooner the emptier it is.
    if (team == me && draining == 0 && !breaks) return std::nullopt;
    // Each rope moves two points a second; a building that is helped by its own side is slow to take.
    const float rate = std::max(0.5f, 2.0f * static_cast<float>(ours + 1 + draining - helping));
    const bool neutral = target->IsBuildingNeutral();
    const float misjudged = Misjudged(target);
    auto cost = [&](float walk) {
        if (team == me)
            return walk + 6.0f + static_cast<float>(Points(*target)) / 10.0f - 4.0f * broken + misjudged;
        return walk + static_cast<float>(Points(*target)) / rate + (neutral ? 0.0f : 1.0f) - broken +
               misjudged;
    };
    // The walk is no shorter than the straight line either: a socket that cannot beat `bound` even so
    // is not worth its path queries.
    if (cost(FlatDistance(from, at) / _speed) >= bound) return std::nullopt;
    float fromStart = -1.0f;
    if (limited && (fromStart = PathLength(ropeStart, at)) > reach) return std::nullopt;
    const bool sameWay = fromStart >= 0.0f && FlatDistance(from, ropeStart) < 1e-3f;
    return cost((sameWay ? fromStart : PathLength(from, at)) / _speed);
}

float Autopilot::BreakCost(const SetRopeTrigger& socket, Vector3 from) const {
    // An enemy rope drains one of ours: breaking it is quick, and urgent when the building is low.
    const Building* b = socket.Building();
    const float low = b ? static_cast<float>(b->CapturingSystem().MaxPoints() - Points(*b)) / 10.0f : 0.0f;
    return PathLength(from, PositionOf(socket)) / _speed - 4.0f - low;
}

std::optional<float> Autopilot::BestCarryCost(const Building* source, Vector3 ropeStart, float reach, Vector3 from,
                                              std::int32_t me, float bound) const {
    // Nearest first, so that the best found early spares the path queries of the farther ones. The
    // order from a socket is sorted once for as long as the sockets stand where they are.
    const Point key{Bits(from.x), Bits(from.y), Bits(from.z)};
    auto it = _nearest.find(key);
    if (it == _nearest.end()) {
        std::vector<SetRopeTrigger*> sockets;
        sockets.reserve(_sockets.size());
        for (const SocketSeen& s : _sockets) sockets.push_back(s.socket);
        std::stable_sort(sockets.begin(), sockets.end(), [&](const SetRopeTrigger* a, const SetRopeTrigger* b) {
            return FlatDistance(from, PositionOf(*a)) < FlatDistance(from, PositionOf(*b));
        });
        it = _nearest.emplace(key, std::move(sockets)).first;
    }
    // A rope carried from where it starts reaches no socket past the first one beyond its reach, which
    // CarryCost turns down before anything else it checks (the same distance, so the same float).
    const bool fromStart = Bits(from.x) == Bits(ropeStart.x) && Bits(from.y) == Bits(ropeStart.y) &&
                           Bits(from.z) == Bits(ropeStart.z) && std::isfinite(reach);
    std::optional<float> best;
    for (SetRopeTrigger* s : it->second) {
        if (fromStart && FlatDistance(ropeStart, PositionOf(*s)) > reach) break;
        const float limit = best ? *best : bound;
        // Every plan costs at least its straight walk less a second (a broken enemy rope), and CarryCost
        // turns down those whose straight walk cannot beat the limit: past the first such socket, all
        // the farther ones are turned down too (2 s: room for rounding).
        if (_pointsNonNegative && std::isfinite(limit) && FlatDistance(from, PositionOf(*s)) / _speed - 2.0f >= limit) break;
        const auto c = CarryCost(source, ropeStart, reach, from, *s, me, limit);
        if (c && (!best || *c < *best)) best = c;
    }
    return best;
}

bool Autopilot::WorthAWalk(const Building* source, Vector3 ropeStart, float reach, Vector3 socket, Vector3 at,
                           float wait, std::int32_t me, float bestCost) const {
    // The carry after it as if the walk were free: its bound is looser than after any real walk, so it
    // turns down no less than the real one would, and it costs no path from the figure's own position.
    const auto free = BestCarryCost(source, ropeStart, reach, socket, me, bestCost + kStickiness - wait);
    if (!free) return false;
    // Nor is any walk shorter than the straight line, less the margin by which a way may end short of
    // its target (kArrive); the stickiness is the most a plan under way is let off, and a millisecond
    // covers rounding.
    const float walk = std::max(0.0f, FlatDistance(at, socket) - kArrive) / _speed;
    return walk + wait + *free - kStickiness < bestCost + 1e-3f;
}

bool Autopilot::WasPlaced(const Rope& rope) const {
    return _placedSince.contains(rope.InstanceId());
}

bool Autopilot::Noticed(const Rope& rope) const {
    const auto it = _placedSince.find(rope.InstanceId());
    return it != _placedSince.end() && _now - it->second >= _skill.notice;
}

bool Autopilot::Reachable(Vector3 from, Vector3 to) const {
    const auto* world = engine::Engine::Require().TryGet<engine::NavMeshWorld>();
    const engine::NavMesh* mesh = world ? world->BuiltMesh() : nullptr;
    std::vector<Vector3> corners = {from, to};
    if (mesh && !mesh->Empty()) {
        const engine::NavPath path = mesh->CalculatePath(from, to);
        if (path.status != engine::NavPathStatus::Complete || path.corners.empty() ||
            FlatDistance(path.corners.back(), to) > 1.0f)
            return false;
        corners = path.corners;
        corners.front() = from;
        corners.push_back(to);
    }
    // Walls that break are not part of the mesh: a way through one is seen to end at it. Figures and
    // buildings are walked round.
    for (std::size_t i = 1; i < corners.size(); ++i) {
        Vector3 a = corners[i - 1], b = corners[i];
        a.y = b.y = 0.5f;
        const float length = glm::length(b - a);
        if (length < 1e-3f) continue;
        const Vector3 way = (b - a) / length;
        // Past what may be walked round or through (the figure itself among them), up to a few times.
        float along = 0.0f;
        for (int hits = 0; hits < 8 && along < length; ++hits) {
            engine::RaycastHit hit;
            if (!engine::Physics::Raycast(a + way * along, way, length - along, hit,
                                          engine::QueryTriggers::Ignore))
                break;
            const SceneObject& o = hit.collider->GetObject();
            if (!o.GetComponent<engine::Rigidbody>() && !hit.collider->GetComponentInParent<Building>() &&
                !o.GetComponent<engine::NavMeshWalkable>())
                return false;
            along += hit.distance + 0.8f;
        }
    }
    return true;
}

void Autopilot::Rejudge() {
    if (_skill.misjudge <= 0.0f) return;
    std::vector<Judgement> kept;
    for (const Building* b : FindObjectsOfType<Building>()) {
        const auto it = std::find_if(_judgements.begin(), _judgements.end(),
                                     [&](const Judgement& j) { return j.building == b->InstanceId(); });
        if (it != _judgements.end() && it->until > _now) {
            kept.push_back(*it);
            continue;
        }
        // Held long enough to carry a plan through, short enough that a misjudged building is seen
        // for what it is later.
        const float extra = _rng.Range(0.0f, _skill.misjudge);
        kept.push_back({b->InstanceId(), extra, _now + static_cast<double>(_rng.Range(6.0f, 14.0f))});
    }
    _judgements = std::move(kept);
}

float Autopilot::Misjudged(const Building* building) const {
    if (!building) return 0.0f;
    for (const Judgement& j : _judgements)
        if (j.building == building->InstanceId()) return j.extra;
    return 0.0f;
}

float Autopilot::Reach(const Rope& rope) const {
    return WasPlaced(rope) ? std::numeric_limits<float>::infinity() : ReachOf(rope);
}

Autopilot::Goal Autopilot::Decide(Player& player) const {
    RopeHandler* hand = player.RopeHandler();
    if (!hand || !hand->Team()) return {};
    const auto me = static_cast<std::int32_t>(hand->Team()->TeamId());
    const Vector3 at = PositionOf(player);
    auto sticky = [this](Kind kind, const Component* target, float cost) {
        return _goal.kind == kind && _goal.target == target ? cost - kStickiness : cost;
    };

    if (hand->HasRope()) {
        Rope* rope = hand->CurrentRope();
        if (!rope) return {};
        const Building* source = rope->Building();
        const Vector3 start = rope->StartPoint() ? rope->StartPoint()->Position() : at;
        const float reach = Reach(*rope);
        Goal best;
        float bestCost = std::numeric_limits<float>::infinity();
        for (SetRopeTrigger* s : FindObjectsOfType<SetRopeTrigger>()) {
            std::optional<float> c = CarryCost(source, start, reach, at, *s, me, bestCost + kStickiness);
            Kind kind = Kind::Carry;
            // The rope's own building cannot take it, but walking into its socket still breaks an enemy
            // rope there.
            if (const Rope* held = s->CurrentRope(); !c && s->Building() == source && source && held &&
                                                     held->IsConnected() && Noticed(*held) &&
                                                     static_cast<std::int32_t>(held->TeamId()) != me &&
                                                     static_cast<std::int32_t>(source->TeamId()) == me) {
                kind = Kind::Break;
                c = BreakCost(*s, at);
            }
            if (!c) continue;
            const float cost = sticky(kind, s, *c);
            Weigh(kind, s, cost);
            if (cost < bestCost) {
                bestCost = cost;
                best = {kind, Ref<Component>(s)};
            }
        }
        if (best.kind == Kind::Idle && (!source || WasPlaced(*rope))) {
            // A rope that does not tear, or a post's cable that comes back to nobody once torn, is left in
            // a free socket of one of our buildings, where it can be pulled out again when it has
            // somewhere to go.
            float parkCost = std::numeric_limits<float>::infinity();
            for (SetRopeTrigger* s : FindObjectsOfType<SetRopeTrigger>()) {
                const Building* b = s->Building();
                if (!b || b == source || !s->IsLive() || !s->IsFree() ||
                    static_cast<std::int32_t>(b->TeamId()) != me)
                    continue;
                const Vector3 to = PositionOf(*s);
                if (std::isfinite(reach) &&
                    (FlatDistance(start, to) > reach || PathLength(start, to) > reach))
                    continue;
                const float c = sticky(Kind::Carry, s, PathLength(at, to) / _speed);
                Weigh(Kind::Carry, s, c);
                if (c < parkCost) {
                    parkCost = c;
                    best = {Kind::Carry, Ref<Component>(s)};
                }
            }
            return best;
        }
        // A rope that can reach nothing only holds its building's slot: torn, it frees it.
        if (best.kind == Kind::Idle) {
            if (PlayerRopeDestroyer* station = FindObjectOfType<PlayerRopeDestroyer>())
                return {Kind::Tear, Ref<Component>(station)};
            return {Kind::Tear, Ref<Component>(rope)};
        }
        return best;
    }

    // The reach of ropes as seen on the field so far.
    float reach = kDefaultReach;
    for (Rope* r : FindObjectsOfType<Rope>())
        if (r->SimulatedRope()) {
            reach = ReachOf(*r);
            break;
        }

    Goal best;
    float bestCost = std::numeric_limits<float>::infinity();
    auto consider = [&](Kind kind, Component* target, float cost) {
        cost = sticky(kind, target, cost);
        Weigh(kind, target, cost);
        if (cost < bestCost) {
            bestCost = cost;
            best = {kind, Ref<Component>(target)};
        }
    };
    // Our rope out of one of our buildings that nobody attacks, to be carried where it does more.
    auto considerPull = [&](SetRopeTrigger* s, Rope* rope, const Building* b) {
        const bool attacked =
            std::any_of(b->SettedRopes().begin(), b->SettedRopes().end(), [me](const ListedRope& r) {
                return r.IsConnected() && static_cast<std::int32_t>(r.TeamId()) != me;
            });
        if (attacked || !rope->StartPoint()) return;
        const Vector3 ropeStart = rope->StartPoint()->Position();
        if (!WorthAWalk(rope->Building(), ropeStart, Reach(*rope), PositionOf(*s), at,
                        SetRopeTrigger::kTakingTime, me, bestCost))
            return;
        const float before = PathLength(at, PositionOf(*s)) / _speed + SetRopeTrigger::kTakingTime;
        const auto next = BestCarryCost(rope->Building(), ropeStart, Reach(*rope), PositionOf(*s), me,
                                        bestCost + kStickiness - before);
        if (next) consider(Kind::Pull, s, before + *next);
    };
    for (SetRopeTrigger* s : FindObjectsOfType<SetRopeTrigger>()) {
        const Building* b = s->Building();
        Rope* rope = s->CurrentRope();
        if (!b || !rope || !s->IsLive()) continue;
        // Asked only where a plan needs it: a path from the figure's position is a search of its own.
        const auto walk = [&] { return PathLength(at, PositionOf(*s)) / _speed; };
        if (static_cast<std::int32_t>(b->TeamId()) != me) {
            // Another side's rope in a building being taken from them slows the taking: worth a break
            // when it is the only thing left to do.
            const bool ourRopeThere = std::any_of(b->SettedRopes().begin(), b->SettedRopes().end(), [me](const ListedRope& r) {
                return r.IsConnected() && static_cast<std::int32_t>(r.TeamId()) == me;
            });
            if (ourRopeThere && rope->IsConnected() && static_cast<std::int32_t>(rope->TeamId()) != me &&
                _now >= _breakAgainAt && Noticed(*rope))
                consider(Kind::Break, s, walk() + 8.0f);
            continue;
        }
        const auto ropeTeam = static_cast<std::int32_t>(rope->TeamId());
        if (ropeTeam != me && rope->IsConnected()) {
            if (_now >= _breakAgainAt && Noticed(*rope)) consider(Kind::Break, s, BreakCost(*s, at));
        } else if (ropeTeam == me && rope->IsConnected() && Points(*b) >= kPullOutPoints) {
            considerPull(s, rope, b);
        }
    }
    for (RopePickUpTrigger* p : FindObjectsOfType<RopePickUpTrigger>()) {
        const Building* b = p->Building();
        if (!b || !p->IsLive() || static_cast<std::int32_t>(b->TeamId()) != me || !b->CanGiveRope() ||
            b->PickUpedRopesCount() >= b->MaxPickUpedRopes())
            continue;
        const Vector3 socket = PositionOf(*p);
        if (!WorthAWalk(b, socket, reach, socket, at, p->Delay(), me, bestCost)) continue;
        const float before = PathLength(at, socket) / _speed + p->Delay();
        const auto next = BestCarryCost(b, socket, reach, socket, me, bestCost + kStickiness - before);
        if (next) consider(Kind::Take, p, before + *next);
    }
    // A cable lying in the level, anchored at its post: walking into the post takes its free end.
    for (RopeAttach* post : FindObjectsOfType<RopeAttach>()) {
        Rope* rope = post->HandedRope();
        if (!rope || !post->IsLive() || rope->IsConnected() || !rope->Team() ||
            static_cast<std::int32_t>(rope->Team()->TeamId()) != me)
            continue;
        const Vector3 socket = PositionOf(*post);
        const Vector3 ropeStart = rope->StartPoint() ? rope->StartPoint()->Position() : socket;
        if (!WorthAWalk(rope->Building(), ropeStart, Reach(*rope), socket, at, 0.0f, me, bestCost)) continue;
        if (!Reachable(at, socket)) continue;
        const float before = PathLength(at, socket) / _speed;
        const auto next = BestCarryCost(rope->Building(), ropeStart, Reach(*rope), socket, me,
                                        bestCost + kStickiness - before);
        if (next) consider(Kind::Take, post, before + *next);
    }
    // With no rope to be had anywhere, ours that still fill buildings are the only ones left to play
    // with: standing still would leave the match to run dry.
    if (best.kind == Kind::Idle)
        for (SetRopeTrigger* s : FindObjectsOfType<SetRopeTrigger>()) {
            const Building* b = s->Building();
            Rope* rope = s->CurrentRope();
            if (b && rope && s->IsLive() && rope->IsConnected() &&
                static_cast<std::int32_t>(b->TeamId()) == me &&
                static_cast<std::int32_t>(rope->TeamId()) == me && Points(*b) < kPullOutPoints)
                considerPull(s, rope, b);
        }
    // Two other sides feeding one building against each other hand it back and forth for as long as
    // both ropes last; with nothing else to do, breaking one of them lets the match go on. Only for a
    // side still in the match: a figure whose side holds nothing (the Arena's onlooker) stays out of it.
    const auto buildings = FindObjectsOfType<Building>();
    const bool inTheMatch = std::any_of(buildings.begin(), buildings.end(), [me](const Building* b) {
        return static_cast<std::int32_t>(b->TeamId()) == me;
    });
    if (best.kind == Kind::Idle && inTheMatch && _now >= _breakAgainAt)
        for (SetRopeTrigger* s : FindObjectsOfType<SetRopeTrigger>()) {
            const Building* b = s->Building();
            const Rope* rope = s->CurrentRope();
            if (!b || !rope || !s->IsLive() || !rope->IsConnected() ||
                static_cast<std::int32_t>(b->TeamId()) == me ||
                static_cast<std::int32_t>(rope->TeamId()) == me || !Noticed(*rope))
                continue;
            const bool tugged =
                std::any_of(b->SettedRopes().begin(), b->SettedRopes().end(), [&](const ListedRope& r) {
                    return r.IsConnected() && r.TeamId() != rope->TeamId() &&
                           static_cast<std::int32_t>(r.TeamId()) != me;
                });
            if (tugged) consider(Kind::Break, s, PathLength(at, PositionOf(*s)) / _speed);
        }
    return best;
}

void Autopilot::ForgetParts() const {
    const engine::Engine& e = engine::Engine::Require();
    if (&e == _partsEngine && e.SceneVersion() == _partsSceneVersion) return;
    _spheres.clear();
    _zoneBuildings.clear();
    _partsEngine = &e;
    _partsSceneVersion = e.SceneVersion();
}

const engine::SphereCollider* Autopilot::SphereOf(const Component& c) const {
    ForgetParts();
    const auto [it, added] = _spheres.try_emplace(&c, nullptr);
    if (added) it->second = c.GetComponent<engine::SphereCollider>();
    return it->second;
}

const Building* Autopilot::BuildingOf(const SetRopeMainTrigger& zone) const {
    ForgetParts();
    const auto [it, added] = _zoneBuildings.try_emplace(&zone, nullptr);
    if (added) it->second = zone.GetComponentInParent<Building>();
    return it->second;
}

std::vector<Autopilot::Spot> Autopilot::SpotsToAvoid(const Player& player, const Goal& goal) const {
    std::vector<Spot> spots;
    const RopeHandler* hand = player.RopeHandler();
    if (hand && !hand->HasRope()) {
        // With empty hands a socket pulls out what it holds: not a rope on its way out of play, and no
        // enemy rope while the last break is that recent.
        const auto me = hand->Team() ? hand->Team()->TeamId() : TeamId::First;
        for (SetRopeTrigger* s : FindObjectsOfType<SetRopeTrigger>()) {
            const Rope* rope = s->CurrentRope();
            if (!rope || goal.target == s) continue;
            const engine::SphereCollider* c = SphereOf(*s);
            if (!c || !c->IsLive()) continue;
            if (!rope->IsConnected() || (_now < _breakAgainAt && rope->TeamId() != me))
                spots.push_back({Flat(c->WorldShape().center), FlatRadius(*c) + kFigureRadius + 0.3f});
        }
        return spots;
    }
    if (!hand || (goal.kind != Kind::Carry && goal.kind != Kind::Tear)) return spots;
    const Rope* rope = hand->CurrentRope();
    const Building* source = rope ? rope->Building() : nullptr;
    const auto* socket = dynamic_cast<const SetRopeTrigger*>(goal.target.Get());
    const Building* target = socket ? socket->Building() : nullptr;
    // Another building's zone would take the rope; a saw would cut it, a tearing station destroy it.
    for (SetRopeMainTrigger* zone : FindObjectsOfType<SetRopeMainTrigger>()) {
        const Building* b = BuildingOf(*zone);
        if (b == source || b == target) continue;
        if (const engine::SphereCollider* c = SphereOf(*zone); c && c->IsLive())
            spots.push_back({Flat(c->WorldShape().center), FlatRadius(*c) + kFigureRadius + kZoneMargin});
    }
    for (const Saw* saw : FindObjectsOfType<Saw>())
        for (const engine::Collider* c : saw->GetComponents<engine::Collider>())
            if (c->IsLive()) spots.push_back({Flat(c->WorldShape().center), FlatRadius(*c) + kFigureRadius + kSawMargin});
    for (PlayerRopeDestroyer* station : FindObjectsOfType<PlayerRopeDestroyer>())
        if (goal.target != station)
            for (const engine::Collider* c : station->GetObject().GetComponents<engine::Collider>())
            if (c->IsLive())
                spots.push_back({Flat(c->WorldShape().center), FlatRadius(*c) + kFigureRadius + kStationMargin});
    return spots;
}

void Autopilot::Steer(Player& player, double time) {
    if (const PlayerMover* mover = player.Mover()) _speed = mover->Speed() > 0.1f ? mover->Speed() : _speed;
    const Vector3 at = PositionOf(player);
    std::optional<Vector3> point = GoalPoint(_goal);

    // Standing in a socket where nothing happens (someone else's taking held it, the entry came before
    // the socket could act): out and back in, as a person would try.
    if (point && _goal.kind != Kind::Idle && _goal.kind != Kind::Press) {
        const bool inside = FlatDistance(at, *point) < 1.0f;
        const auto* pickUp = dynamic_cast<const RopePickUpTrigger*>(_goal.target.Get());
        const bool plugOnItsWay = pickUp && pickUp->CachedRope() != nullptr;
        const bool moving = player.Mover() && player.Mover()->IsEnabled();
        if (!inside || plugOnItsWay || !moving)
            _waitingSince = -1.0;
        else if (_waitingSince < 0.0)
            _waitingSince = time;
        const double expected = pickUp ? pickUp->Delay() : SetRopeTrigger::kTakingTime;
        if (_waitingSince >= 0.0 && time - _waitingSince > expected + kTakeRetry) {
            _stepOutUntil = time + kStepOut;
            _waitingSince = -1.0;
        }
        if (time < _stepOutUntil) {
            const Component* c = _goal.target.Get();
            const Building* b = c->GetComponentInParent<Building>();
            Vector3 away = b ? *point - PositionOf(*b) : Vector3(0.0f, 0.0f, -1.0f);
            away.y = 0.0f;
            if (glm::length(away) < 1e-3f) away = Vector3(0.0f, 0.0f, -1.0f);
            point = *point + glm::normalize(away) * 3.0f;
        }
    }
    // Nothing to do is no reason to stand in a socket: an enemy rope plugged in there meets a figure
    // that is already inside and never walks in to break it.
    if (!point && _goal.kind == Kind::Idle)
        for (SetRopeTrigger* s : FindObjectsOfType<SetRopeTrigger>()) {
            const auto* c = s->GetComponent<engine::SphereCollider>();
            if (!c || !c->IsLive()) continue;
            const Vector2 centre = Flat(c->WorldShape().center);
            const float radius = FlatRadius(*c) + kFigureRadius;
            const Vector2 off = Flat(at) - centre;
            if (glm::length(off) >= radius) continue;
            const Vector2 away = glm::length(off) > 1e-3f ? glm::normalize(off) : Vector2(0.0f, -1.0f);
            const Vector2 out = centre + away * (radius + 1.0f);
            point = Vector3(out.x, at.y, out.y);
            break;
        }
    if (!point || FlatDistance(at, *point) < kArrive) {
        _heading.reset();
        _trail.clear();
        return;
    }

    // The next corner of the path that is not yet passed.
    const std::vector<Vector3> corners = PathCorners(at, *point);
    Vector3 next = corners.back();
    for (std::size_t i = 1; i < corners.size(); ++i)
        if (FlatDistance(at, corners[i]) > kCornerReached) {
            next = corners[i];
            break;
        }

    // Round the spots to keep out of: aim beside the first one the straight way crosses.
    const std::vector<Spot> spots = SpotsToAvoid(player, _goal);
    const Vector2 from = Flat(at);
    Vector2 aim = Flat(next);
    for (int pass = 0; pass < 3; ++pass) {
        const Vector2 way = aim - from;
        const float len2 = glm::dot(way, way);
        if (len2 < 1e-6f) break;
        const Spot* hit = nullptr;
        float hitT = 2.0f;
        for (const Spot& s : spots) {
            if (glm::length(from - s.centre) < s.radius || glm::length(Flat(*point) - s.centre) < s.radius)
                continue;  // already inside it, or the goal lies in it: no way round
            const float t = std::clamp(glm::dot(s.centre - from, way) / len2, 0.0f, 1.0f);
            if (glm::length(from + way * t - s.centre) < s.radius && t < hitT) {
                hit = &s;
                hitT = t;
            }
        }
        if (!hit) break;
        // Along the tangent to the spot, on the side where the straight way already runs, a little past
        // the point where it touches.
        const Vector2 toCentre = hit->centre - from;
        const float d = glm::length(toCentre);
        const float side = Cross(way, toCentre) >= 0.0f ? -1.0f : 1.0f;
        const Vector2 tangent = Rotated(toCentre / d, side * engine::Asin(std::min(1.0f, hit->radius / d)));
        aim = from + tangent * (std::sqrt(std::max(0.0f, d * d - hit->radius * hit->radius)) + 0.5f);
    }
    _heading = Vector3(aim.x, at.y, aim.y);

    // Pushing without getting anywhere (a wall the path does not know, another figure): step aside.
    _trail.emplace_back(time, at);
    while (!_trail.empty() && time - _trail.front().first > kStuckWindow) _trail.pop_front();
    const PlayerMover* mover = player.Mover();
    const bool moving = mover && mover->IsEnabled();
    if (!moving) _trail.clear();
    if (moving && time >= _sidestepUntil && !_trail.empty() && time - _trail.front().first >= kStuckWindow * 0.9 &&
        FlatDistance(_trail.front().second, at) < kStuckDistance) {
        // Stuck again just after a step aside: the same wall. Each swing goes the other way and farther,
        // so that a wall wider than one step is rounded on one side or the other.
        const bool again = _sidestepUntil >= 0.0 && time - _sidestepUntil < kStuckWindow * 2.0;
        _sidesteps = again ? _sidesteps + 1 : 0;
        _sidestepSign = -_sidestepSign;
        _sidestepUntil = time + kSidestep * static_cast<double>(1 + std::min(_sidesteps, 4));
        _trail.clear();
    }
}

Button* Autopilot::ButtonToPress() const {
    Button* any = nullptr;
    for (Button* b : FindObjectsOfType<Button>()) {
        const engine::Rect r = b->ScreenRect();
        if (!b->IsShown() || r.width <= 0.0f || r.height <= 0.0f) continue;
        // The end screens' buttons say what they do. The play screen's icons (restart, sound) have no
        // words and are never pressed: a restart would throw the match away, a mute changes nothing.
        const auto* label = b->GetComponentInChildren<engine::TextLabel>();
        if (!label || label->Text().empty()) continue;
        if (label->Text() == "NEXT" || label->Text() == "RETRY") return b;
        if (!any) any = b;
    }
    return any;
}

void Autopilot::PressButtons(double time, InputState& state) {
    auto* button = static_cast<Button*>(_goal.target.Get());
    if (!button || !button->IsShown()) {
        _pressing = false;
        return;
    }
    if (!_pressing && time >= _pressAt) {
        const engine::Rect r = button->ScreenRect();
        // Somewhere on the button, not always its very centre.
        _pressPoint = Vector2(r.x + r.width * (0.5f + _rng.Range(-0.25f, 0.25f)),
                              r.y + r.height * (0.5f + _rng.Range(-0.25f, 0.25f)));
        _pressing = true;
        _releaseAt = time + kPressHold + static_cast<double>(_rng.Range(0.0f, 0.08f));
    }
    if (_pressing) {
        state.pointerPosition = _pressPoint;
        if (time < _releaseAt) {
            state.pointerHeld = true;
        } else {
            _pressing = false;
            _pressAt = time + kPressRetry;
        }
    }
}

Vector2 Autopilot::StickFor(Vector3 worldDirection) const {
    // The stick moves the figure along the camera's forward and right as seen on the ground; solve for
    // the push that runs the figure along `worldDirection`.
    Vector2 forward(0.0f, 1.0f), right(1.0f, 0.0f);
    if (const Camera* cam = Camera::Main()) {
        forward = Flat(cam->Forward());
        right = Flat(cam->Right());
        // Looking straight down, "up" on the screen is the camera's own up.
        if (std::abs(Cross(right, forward)) < 1e-3f) forward = Flat(cam->GetTransform().Up());
    }
    const Vector2 w = Flat(worldDirection);
    const float det = right.x * forward.y - forward.x * right.y;
    if (std::abs(det) < 1e-4f) return Vector2(0.0f);
    Vector2 stick((w.x * forward.y - forward.x * w.y) / det, (right.x * w.y - w.x * right.y) / det);
    const float len = glm::length(stick);
    return len > 1e-6f ? stick / len : Vector2(0.0f);
}

}  // namespace tf::app
