/*
 * Checks that bad rope settings are caught at each place they can enter: by Validate on a
 * blueprint, when a rope component is created, and when the loader reads single fields through the
 * registry. The first test runs over a table of faults, each applied to a fresh default blueprint.
 * The last drives the registry's read functions with a minimal context that turns a reported
 * failure into an exception.
 */
#include <limits>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>

#include "platform/core/core.h"
#include "platform/io/registry.h"
#include "platform/rope/types.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

using engine::RopeBlueprint;
using engine::SimulatedRope;
using ::testing::HasSubstr;

// Every ordered comparison with NaN is false, so a check written as "value <= 0" would let it
// through; it needs its own case.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Pairs one fault with the field name the message must contain. The lambdas capture nothing, so
// they convert to plain function pointers.
struct BadBlueprint {
    const char* field;
    void (*spoil)(RopeBlueprint&);
};

// Each entry spoils one field. Limits are tried as well as negatives: one particle, zero spacing
// and a tear resistance of exactly 1 are all refused.
const BadBlueprint kBad[] = {
    {"_particleCount", [](RopeBlueprint& b) { b._particleCount = 1; }},
    {"_particleCount", [](RopeBlueprint& b) { b._particleCount = -3; }},
    {"_spacing", [](RopeBlueprint& b) { b._spacing = 0.0f; }},
    {"_spacing", [](RopeBlueprint& b) { b._spacing = kNaN; }},
    {"_particleRadius", [](RopeBlueprint& b) { b._particleRadius = -0.1f; }},
    {"_particleMass", [](RopeBlueprint& b) { b._particleMass = 0.0f; }},
    {"_stretchCompliance", [](RopeBlueprint& b) { b._stretchCompliance = -1.0f; }},
    {"_tearResistance", [](RopeBlueprint& b) { b._tearResistance = 1.0f; }},
    {"_damping", [](RopeBlueprint& b) { b._damping = -0.5f; }},
};

TEST(RopeBlueprint, DefaultsAreValidAndEachBadFieldIsNamed) {
    EXPECT_EQ(RopeBlueprint{}.Validate(), "");
    for (const BadBlueprint& bad : kBad) {
        // A new blueprint for each case, so an earlier fault cannot be the one reported.
        RopeBlueprint b;
        bad.spoil(b);
        EXPECT_THAT(b.Validate(), HasSubstr(bad.field));
    }
}

TEST(RopeBlueprint, RopeWithABadBlueprintStaysOutOfTheSolverWithAnError) {
    TestEngine t;
    RopeBlueprint b;
    b._particleMass = 0.0f;
    auto* o = engine::SceneObject::Create("Limp");
    auto* rope = o->AddComponent<SimulatedRope>(b);
    // The component still exists, but it holds no particles and no solver.
    EXPECT_EQ(rope->ActiveParticleCount(), 0);
    EXPECT_EQ(rope->Solver(), nullptr);
    EXPECT_TRUE(t.Log().Contains("rope \"Limp\": _particleMass must be positive"));
    t.Frames(3);  // and the solver copes with it
}

// What the loader does with one field: read it through the registry, which reports through Fail.
class Failing final : public engine::io::ReadContext {
public:
    // Must not return, so throwing is what ends the read of a bad value.
    [[noreturn]] void Fail(const engine::io::Value&, std::string what) override { throw std::runtime_error(what); }
    // References are dropped and templates resolve to null, which is enough here because the
    // fields under test are plain numbers.
    void DeferReference(const engine::io::Value&, std::string,
                        std::function<std::string(const engine::io::ResolvedRef&)>) override {}
    std::shared_ptr<const engine::TemplateAsset> ResolveTemplate(const engine::io::Value&, std::string_view,
                                                                 std::string_view) override {
        return nullptr;
    }
};

TEST(RopeBlueprint, NonPositiveSettingsAreLoadErrors) {
    engine::RegisterRopeTypes();
    const auto* type = engine::io::Registry::Instance().Find("SimulatedRope");
    ASSERT_NE(type, nullptr);
    TestEngine t;
    auto* o = engine::SceneObject::Create("R");
    // Switched off before the component is added, so the rope is not active while its fields are
    // rewritten.
    o->SetActive(false);
    auto* rope = o->AddComponent<SimulatedRope>();
    Failing ctx;
    for (const char* field : {"_particleCount", "_spacing", "_particleRadius", "_particleMass"}) {
        SCOPED_TRACE(field);
        const engine::io::FieldInfo* f = type->FindField(field);
        ASSERT_NE(f, nullptr);
        // Zero is tried besides a negative value, since these four fields must be strictly
        // positive.
        for (double bad : {0.0, -2.0}) EXPECT_THROW(f->read(*rope, engine::io::Value::Number(bad), ctx, *f), std::runtime_error);
        // An integer is accepted for the float fields too.
        EXPECT_NO_THROW(f->read(*rope, engine::io::Value::Int(3), ctx, *f));
    }
    // Shows that accepted values reach the blueprint.
    EXPECT_EQ(rope->Blueprint()._particleCount, 3);
    EXPECT_FLOAT_EQ(rope->Blueprint()._spacing, 3.0f);
    EXPECT_NE(engine::io::Registry::Instance().Find("RopeAttachment"), nullptr);
}

}  // namespace
}  // namespace tf::test
