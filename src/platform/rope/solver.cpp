/*
 * Holds the particles of all ropes in shared flat arrays and moves them in fixed steps. Each slot
 * marks one rope's contiguous run of particles: Add appends a run, Remove only marks the slot, and
 * Pack closes the gaps at the start of the next step. FixedStep wakes disturbed ropes, collects
 * the awake ranges, runs the substeps, records tears, lets still ropes fall asleep and calls
 * handlers last. Particle indices therefore hold between steps, but not across a step that packs.
 */
#include "platform/rope/solver.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/core/log.h"
#include "platform/rope/attachment.h"
#include "platform/rope/shapes.h"
#include "platform/rope/simulated_rope.h"

namespace tf::engine {

using rope::Finite;

// Ropes may outlive the solver. Clearing their slot and pointer makes their queries use the kept
// positions and turns their OnDisable into a no-op.
RopeSolver::~RopeSolver() {
    for (Slot& s : _slots)
        if (s.rope) {
            s.rope->_slot = -1;
            s.rope->_solver = nullptr;
        }
}

void RopeSolver::SetSettings(const RopeSolverSettings& s) {
    _settings = s;
    _settings.substeps = std::max(1, s.substeps);
    _settings.iterations = std::max(1, s.iterations);
    // Written as a negated comparison so that NaN is replaced too; s.friction < 0 would let it
    // through.
    if (!(s.friction >= 0.0f)) _settings.friction = 0.0f;
    if (!(s.contactMargin >= 0.0f)) _settings.contactMargin = 0.0f;
    if (!(s.sleepDistance >= 0.0f)) _settings.sleepDistance = 0.0f;
    if (!(s.sleepDelay >= 0.0f)) _settings.sleepDelay = 0.0f;
    // Sleepers were judged under the old settings, so all wake and count their still time from
    // zero.
    for (Slot& slot : _slots) {
        slot.asleep = false;
        slot.still = 0.0f;
    }
    if (!Finite(s.gravity)) _settings.gravity = RopeSolverSettings{}.gravity;
    _settings.relaxation = std::isfinite(s.relaxation) ? std::clamp(s.relaxation, 1.0f, 1.3f) : 1.0f;
    const int asked = static_cast<int>(s.lanes);
    // Any value other than 1, 4 or 8 becomes Auto, which also keeps the warning below for valid
    // widths that could not be had.
    if (asked != 1 && asked != 4 && asked != 8) _settings.lanes = RopeLanes::Auto;
    _kernels = &ChooseRopeKernels(_settings.lanes);
    if (_settings.lanes != RopeLanes::Auto && _kernels->width != asked)
        Log::Warning("rope solver: {} lanes asked for, which this build or processor lacks; using {}", asked,
                     _kernels->width);
}

// An index out of range, including the -1 from SolverIndex, gives the origin, which a caller
// cannot tell from a real position.
Vector3 RopeSolver::Position(int i) const {
    if (i < 0 || i >= ParticleCount()) return Vector3{0.0f};
    const auto k = static_cast<std::size_t>(i);
    return {_x[k], _y[k], _z[k]};
}

Vector3 RopeSolver::Velocity(int i) const {
    if (i < 0 || i >= ParticleCount()) return Vector3{0.0f};
    const auto k = static_cast<std::size_t>(i);
    return {_vx[k], _vy[k], _vz[k]};
}

int RopeSolver::SimplexParticle(int simplex) const {
    if (simplex < 0 || simplex >= SimplexCount()) return -1;
    return _simplexParticle[static_cast<std::size_t>(simplex)];
}

// Also nullptr for particles of a removed rope, which stay in the arrays until the next Pack.
SimulatedRope* RopeSolver::RopeOfParticle(int particle) const {
    if (particle < 0 || particle >= ParticleCount()) return nullptr;
    return _slots[static_cast<std::size_t>(_particleSlot[static_cast<std::size_t>(particle)])].rope;
}

int RopeSolver::RopeCount() const {
    int n = 0;
    for (const Slot& s : _slots) n += s.rope != nullptr;
    return n;
}

int RopeSolver::SleepingRopeCount() const {
    int n = 0;
    for (const Slot& s : _slots) n += s.rope != nullptr && s.asleep;
    return n;
}

int RopeSolver::Add(SimulatedRope& rope, const std::vector<Vector3>& positions,
                    const std::vector<Vector3>& velocities) {
    // Invalidates the lengths that ropes cached under the old version, including one this rope may
    // have kept from an earlier stay.
    ++_particleVersion;
    const int slot = static_cast<int>(_slots.size());
    // Goes behind the last particle even when removed slots are waiting to be packed, so no
    // existing index changes.
    const int first = ParticleCount();
    const int count = static_cast<int>(positions.size());
    Slot added;
    added.rope = &rope;
    added.first = first;
    added.count = count;
    _slots.push_back(std::move(added));
    const std::size_t n = static_cast<std::size_t>(first + count);
    for (auto* v : {&_x, &_y, &_z, &_px, &_py, &_pz, &_vx, &_vy, &_vz, &_w, &_damp, &_r, &_lambda, &_bLambda})
        v->resize(n, 0.0f);
    _particleSlot.resize(n, slot);
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(first + i);
        const Vector3 p = positions[static_cast<std::size_t>(i)];
        // Particles beyond the end of the velocity list start at rest.
        const Vector3 v = i < static_cast<int>(velocities.size()) ? velocities[static_cast<std::size_t>(i)] : Vector3{0.0f};
        _x[k] = _px[k] = p.x;
        _y[k] = _py[k] = p.y;
        _z[k] = _pz[k] = p.z;
        _vx[k] = v.x;
        _vy[k] = v.y;
        _vz[k] = v.z;
        _simplexParticle.push_back(first + i);
    }
    return slot;
}

// Nothing moves here, so a handler can remove a rope while other ropes' indices and the reported
// tears stay usable. The gap is closed by the next FixedStep.
void RopeSolver::Remove(int slot) {
    if (slot < 0 || slot >= static_cast<int>(_slots.size())) return;
    _slots[static_cast<std::size_t>(slot)].rope = nullptr;
    _dirty = true;
}

// Slides the remaining runs down in place. With runs of 3, 2 and 4 particles and the middle one
// removed, the last moves from 5..8 to 3..6. Slot order is kept, so runs stay sorted by first
// particle, which FindRanges needs to merge neighbours and FallAsleep to walk the pins in one
// pass.
void RopeSolver::Pack() {
    _dirty = false;
    std::vector<Slot> slots;
    int write = 0;
    for (Slot& s : _slots) {
        if (!s.rope) continue;
        const int slot = static_cast<int>(slots.size());
        for (int i = 0; i < s.count; ++i) {
            // The write position never passes the read position, so copying upwards overwrites
            // only particles already moved or removed.
            const auto from = static_cast<std::size_t>(s.first + i), to = static_cast<std::size_t>(write + i);
            _x[to] = _x[from];
            _y[to] = _y[from];
            _z[to] = _z[from];
            _vx[to] = _vx[from];
            _vy[to] = _vy[from];
            _vz[to] = _vz[from];
            _particleSlot[to] = slot;
        }
        // Without this the rope's SolverIndex would go on reading its old slot.
        s.rope->_slot = slot;
        s.first = write;
        slots.push_back(std::move(s));
        write += s.count;
    }
    _slots = std::move(slots);
    const auto n = static_cast<std::size_t>(write);
    // Only positions, velocities and slot numbers were moved; the other arrays are just cut to the
    // new size.
    for (auto* v : {&_x, &_y, &_z, &_px, &_py, &_pz, &_vx, &_vy, &_vz, &_w, &_damp, &_r, &_lambda, &_bLambda})
        v->resize(n);
    _particleSlot.resize(n);
    _simplexParticle.resize(n);
    for (std::size_t i = 0; i < n; ++i) _simplexParticle[i] = static_cast<int>(i);
}

// A particle whose prediction is not finite goes back to where it was, so the fault never reaches the
// velocities or the neighbours of the next substep.
void RopeSolver::GuardFinite() {
    bool bad = false;
    for (const Range& r : _awake) {
        const auto k = static_cast<std::size_t>(r.first);
        bad = _kernels->anyNotFinite(&_px[k], &_py[k], &_pz[k], static_cast<std::size_t>(r.end - r.first)) || bad;
    }
    if (!bad) return;
    for (std::size_t i = 0; i < _x.size(); ++i) {
        // A finite value minus itself is 0, while infinity or NaN minus itself is NaN, and NaN
        // survives the sum. The next line finds it because NaN does not equal itself.
        const float t = (_px[i] - _px[i]) + (_py[i] - _py[i]) + (_pz[i] - _pz[i]);
        if (t == t) continue;
        _px[i] = _x[i];
        _py[i] = _y[i];
        _pz[i] = _z[i];
        const int slot = _particleSlot[i];
        // Particles lie in slot order, so comparing with the last entry is enough to list a slot
        // once per call. Later substeps can add it again.
        if (_badSlots.empty() || _badSlots.back() != slot) _badSlots.push_back(slot);
    }
}

// f1 is the fraction of the step reached when this substep ends; first and last select the kernels
// at either end of the step.
void RopeSolver::Substep(float h, float f1, bool first, bool last) {
    float* px = _px.data();
    float* py = _py.data();
    float* pz = _pz.data();
    const Vector3 g = _settings.gravity * h;
    // Past the first substep, the last one's advance predicted this one's positions.
    if (first)
        for (const Range& r : _awake) {
            const auto k = static_cast<std::size_t>(r.first);
            _kernels->predict(_x.data() + k, _y.data() + k, _z.data() + k, px + k, py + k, pz + k, _vx.data() + k,
                              _vy.data() + k, _vz.data() + k, _damp.data() + k,
                              static_cast<std::size_t>(r.end - r.first), g.x, g.y, g.z, h);
        }
    // Pins overwrite the prediction before the constraints run, so the rope follows its
    // attachments. Over 4 substeps a pin stands at 1/4, 1/2, 3/4 and finally all of its way.
    for (const Pin& pin : _pins) {
        const Vector3 p = pin.from + (pin.to - pin.from) * f1;
        const auto k = static_cast<std::size_t>(pin.particle);
        px[k] = p.x;
        py[k] = p.y;
        pz[k] = p.z;
    }
    ProjectConstraints();
    if (!_candidates.empty()) Collide();
    GuardFinite();
    for (const Range& r : _awake) {
        const auto k = static_cast<std::size_t>(r.first), count = static_cast<std::size_t>(r.end - r.first);
        // The last substep does not predict: the next step may pack, wake ropes or use another h,
        // and makes its own first prediction.
        if (last)
            _kernels->advance(_x.data() + k, _y.data() + k, _z.data() + k, px + k, py + k, pz + k, _vx.data() + k,
                              _vy.data() + k, _vz.data() + k, count, 1.0f / h);
        else
            _kernels->advancePredict(_x.data() + k, _y.data() + k, _z.data() + k, px + k, py + k, pz + k,
                                     _vx.data() + k, _vy.data() + k, _vz.data() + k, _damp.data() + k, count, 1.0f / h,
                                     g.x, g.y, g.z, h);
    }
}

void RopeSolver::FixedStep(float dt) {
    std::optional<ProfileScope> profile;
    // The engine is optional here; without a current one the step runs unprofiled.
    if (Engine* engine = Engine::Current()) profile.emplace(engine->Profiler(), FramePhase::RopeSolver);
    ++_particleVersion;
    // Comes before the dt test, so removed ropes are cleared out even by a step of no duration,
    // and before anything below that stores slot or particle indices.
    if (_dirty) Pack();
    if (!(dt > 0.0f)) return;
    const int substeps = _settings.substeps;
    const float h = dt / static_cast<float>(substeps);
    _badSlots.clear();
    GatherShapes();
    // Has to run before FindRanges, which leaves sleepers out; otherwise a rope woken now would
    // miss this step.
    WakeDisturbed();
    FindRanges();
    Prepare(h);
    FindCandidates(dt);
    for (int s = 0; s < substeps; ++s)
        Substep(h, static_cast<float>(s + 1) / static_cast<float>(substeps), s == 0, s + 1 == substeps);

    for (int slot : _badSlots) {
        SimulatedRope* rope = _slots[static_cast<std::size_t>(slot)].rope;
        // A slot may be listed several times, once for each substep that went wrong; the flag
        // keeps it to one warning per rope.
        if (!rope || rope->_nonFiniteLogged) continue;
        rope->_nonFiniteLogged = true;
        Log::Warning("rope \"{}\": a non-finite particle position was refused; it stays at its last valid one",
                     rope->GetObject().Name());
    }

    std::vector<std::pair<SimulatedRope*, int>> found;
    CheckTears(dt, found);
    std::vector<std::pair<Ref<SimulatedRope>, RopeTearInfo>> tears;
    // All tears of the step are recorded before any handler runs, so each handler sees the
    // complete torn state.
    for (const auto& [rope, segment] : found) {
        RopeTearInfo info;
        info.segment = segment;
        info.particleA = rope->SolverIndex(segment);
        // A rope's particles are contiguous, so the segment's second particle directly follows its
        // first.
        info.particleB = info.particleA + 1;
        const Vector3 a = Position(info.particleA), b = Position(info.particleB);
        info.position = (a + b) * 0.5f;
        // Measured against the unscaled spacing: particles 0.25 apart with a spacing of 0.1 give
        // 2.5, whatever the stretching scale.
        info.stretch = glm::length(b - a) / rope->_spacing;
        rope->_torn[static_cast<std::size_t>(segment)] = true;
        ++rope->_tearCount;
        // Held through a Ref because an earlier handler may destroy this rope; its Get then gives
        // null and the event is skipped.
        tears.emplace_back(rope, info);
    }

    Report();
    // Judges the positions the step ended with, so it comes after the last substep.
    FallAsleep(dt);
    // The solver's own work ends here; its handlers count in the physics phase only.
    profile.reset();
    // Handlers may create or destroy ropes; removed ones stay packed away until the next step.
    for (auto& [rope, info] : tears)
        if (SimulatedRope* r = rope.Get()) r->RaiseTorn(info);
    // Raised after the tear events on every step with a positive dt, even when there are no
    // contacts.
    ContactReport.Invoke(*this, _contacts);
}

}  // namespace tf::engine
