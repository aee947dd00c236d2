/*
 * Converts parsed scene values to C++ field values and back, and answers lookups in the table of
 * component types. Each Read checks kind, count and range before it stores a value and reports
 * trouble through ReadContext::Fail, which never returns, so the lines after a check can rely on
 * it. Floating-point input passes through the shared helpers Number, FiniteFloat and Floats. Field
 * readers built by TypeBuilder call a codec first and then, for numeric members, CheckRange with
 * the field's limits. Registry lookups take the mutex shared, while Register takes it exclusively
 * to add a type.
 */
#include "platform/io/registry.h"

#include <algorithm>

namespace tf::engine::io {

// The names carry their article because they complete messages such as "expected an integer, found
// a string".
const char* Value::KindName(Kind k) {
    switch (k) {
        case Kind::Null: return "null";
        case Kind::Bool: return "a boolean";
        case Kind::Number: return "a number";
        case Kind::String: return "a string";
        case Kind::Array: return "an array";
        case Kind::Object: return "an object";
    }
    // Reached only if `k` holds none of the listed kinds.
    return "a value";
}

namespace {
// `expected` only words the wrong-kind error; narrower demands, such as being whole or fitting a
// byte, are left to the caller. NaN and infinity are refused here, so callers can compare the
// result without special cases.
double Number(const Value& v, ReadContext& ctx, const char* expected) {
    if (!v.IsNumber()) ctx.Fail(v, fmt::format("expected {}, found {}", expected, v.KindName()));
    if (!std::isfinite(v.number)) ctx.Fail(v, fmt::format("expected a finite number, found {}", v.number));
    return v.number;
}

float FiniteFloat(const Value& v, ReadContext& ctx) {
    const double d = Number(v, ctx, "a number");
    // Compared as a double before the cast, because converting a double beyond float's range is
    // undefined. 1e39 fails here, as the largest float is about 3.4e38.
    if (std::abs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        ctx.Fail(v, fmt::format("number {} is out of the range of a float", d));
    return static_cast<float>(d);
}

// Reads between `minCount` and N numbers. With N = 4 and `minCount` = 3, two numbers fail with "3
// to 4 numbers" in the message, and three numbers leave the last element at 0.
template <std::size_t N>
std::array<float, N> Floats(const Value& v, ReadContext& ctx, const char* what, std::size_t minCount = N) {
    if (!v.IsArray() || v.items.size() < minCount || v.items.size() > N) {
        const std::string count = minCount == N ? fmt::format("{}", N) : fmt::format("{} to {}", minCount, N);
        ctx.Fail(v, v.IsArray() ? fmt::format("expected {} ({} numbers), found {} numbers", what, count, v.items.size())
                                : fmt::format("expected {} ({} numbers), found {}", what, count, v.KindName()));
    }
    std::array<float, N> out{};
    for (std::size_t i = 0; i < v.items.size(); ++i) out[i] = FiniteFloat(v.items[i], ctx);
    return out;
}

Value Numbers(std::initializer_list<double> values) {
    Value a = Value::Array();
    for (double d : values) a.items.push_back(Value::Number(d));
    return a;
}
}  // namespace

void Codec<bool>::Read(const Value& v, bool& out, ReadContext& ctx) {
    if (!v.IsBool()) ctx.Fail(v, fmt::format("expected true or false, found {}", v.KindName()));
    out = v.boolean;
}

void Codec<int>::Read(const Value& v, int& out, ReadContext& ctx) {
    const double d = Number(v, ctx, "an integer");
    if (!v.isInteger) ctx.Fail(v, fmt::format("expected an integer, found {}", d));
    // Checked before narrowing, so 2147483648 is reported instead of turning into another int.
    if (v.integer < std::numeric_limits<int>::min() || v.integer > std::numeric_limits<int>::max())
        ctx.Fail(v, fmt::format("integer {} is out of the range of a 32-bit integer", v.integer));
    out = static_cast<int>(v.integer);
}

void Codec<float>::Read(const Value& v, float& out, ReadContext& ctx) { out = FiniteFloat(v, ctx); }

void Codec<std::string>::Read(const Value& v, std::string& out, ReadContext& ctx) {
    if (!v.IsString()) ctx.Fail(v, fmt::format("expected a string, found {}", v.KindName()));
    out = v.text;
}

void Codec<Vector2>::Read(const Value& v, Vector2& out, ReadContext& ctx) {
    auto f = Floats<2>(v, ctx, "a 2-vector");
    out = {f[0], f[1]};
}
Value Codec<Vector2>::Write(const Vector2& p) { return Numbers({p.x, p.y}); }

void Codec<Vector3>::Read(const Value& v, Vector3& out, ReadContext& ctx) {
    auto f = Floats<3>(v, ctx, "a 3-vector");
    out = {f[0], f[1], f[2]};
}
Value Codec<Vector3>::Write(const Vector3& p) { return Numbers({p.x, p.y, p.z}); }

void Codec<Quaternion>::Read(const Value& v, Quaternion& out, ReadContext& ctx) {
    auto f = Floats<3>(v, ctx, "Euler angles in degrees");
    out = Euler(f[0], f[1], f[2]);
}
// The angles written may differ from those once read, since a quaternion does not remember full
// turns: 0 and 360 degrees are the same rotation.
Value Codec<Quaternion>::Write(const Quaternion& q) {
    const Vector3 e = EulerAngles(q);
    return Numbers({e.x, e.y, e.z});
}

void Codec<Color32>::Read(const Value& v, Color32& out, ReadContext& ctx) {
    if (!v.IsArray() || v.items.size() != 4)
        ctx.Fail(v, v.IsArray() ? fmt::format("expected a colour [r, g, b, a] of 4 bytes, found {} numbers", v.items.size())
                                : fmt::format("expected a colour [r, g, b, a] of 4 bytes, found {}", v.KindName()));
    std::uint8_t ch[4];
    for (int i = 0; i < 4; ++i) {
        const Value& c = v.items[i];
        // Called for its checks alone; the value itself is taken from `c.integer` once the next
        // test has shown it to be whole and within 0..255.
        Number(c, ctx, "a byte 0..255");
        if (!c.isInteger || c.integer < 0 || c.integer > 255)
            ctx.Fail(c, fmt::format("expected a byte 0..255, found {}", c.number));
        ch[i] = static_cast<std::uint8_t>(c.integer);
    }
    out = {ch[0], ch[1], ch[2], ch[3]};
}
Value Codec<Color32>::Write(const Color32& c) {
    Value a = Value::Array();
    // Widening each byte to int lets it be written as an integer, which Read insists on.
    for (int ch : {c.r, c.g, c.b, c.a}) a.items.push_back(Value::Int(ch));
    return a;
}

void Codec<Color>::Read(const Value& v, Color& out, ReadContext& ctx) {
    auto f = Floats<4>(v, ctx, "a colour [r, g, b, a] of floats", 3);
    // Floats leaves a missing alpha at 0, so opaque has to be filled in: [1, 0, 0] becomes {1, 0,
    // 0, 1}.
    if (v.items.size() == 3) f[3] = 1.0f;
    out = {f[0], f[1], f[2], f[3]};
}
Value Codec<Color>::Write(const Color& c) { return Numbers({c.r, c.g, c.b, c.a}); }

// Members may come in either order, so both are collected in locals and the curve is built at the
// end. Each is optional: an empty object gives a Smooth curve with no keys.
void Codec<AnimationCurve>::Read(const Value& v, AnimationCurve& out, ReadContext& ctx) {
    if (!v.IsObject()) ctx.Fail(v, fmt::format("expected a curve {{\"mode\", \"keys\"}}, found {}", v.KindName()));
    AnimationCurve::Mode mode = AnimationCurve::Mode::Smooth;
    std::vector<AnimationCurve::Key> keys;
    for (const auto& [name, value] : v.members) {
        if (name == "mode") {
            if (value.IsString() && value.text == "Linear")
                mode = AnimationCurve::Mode::Linear;
            else if (value.IsString() && value.text == "Smooth")
                mode = AnimationCurve::Mode::Smooth;
            else
                ctx.Fail(value, "expected \"Linear\" or \"Smooth\"");
        } else if (name == "keys") {
            if (!value.IsArray()) ctx.Fail(value, fmt::format("expected an array of keys, found {}", value.KindName()));
            for (const Value& k : value.items) {
                // Four numbers give a key its own tangents. Every other shape goes to the
                // two-number reader, so a key of three numbers is reported as a malformed [time,
                // value].
                if (k.IsArray() && k.items.size() == 4) {
                    auto f = Floats<4>(k, ctx, "a key [time, value, inTangent, outTangent]");
                    keys.push_back({f[0], f[1], f[2], f[3], false});
                } else {
                    auto f = Floats<2>(k, ctx, "a key [time, value]");
                    keys.push_back({f[0], f[1]});
                }
            }
        } else {
            ctx.Fail(value, fmt::format("unknown curve field \"{}\" (expected mode or keys)", name));
        }
    }
    out = AnimationCurve(std::move(keys), mode);
}

Value Codec<AnimationCurve>::Write(const AnimationCurve& c) {
    Value o = Value::Object();
    o.members.emplace_back("mode", Value::String(c.GetMode() == AnimationCurve::Mode::Linear ? "Linear" : "Smooth"));
    Value keys = Value::Array();
    // Automatic tangents are left out, so such a key is written in the short form that Read
    // accepts; other keys keep both tangents.
    for (const auto& k : c.Keys())
        keys.items.push_back(k.autoTangents ? Numbers({k.time, k.value})
                                            : Numbers({k.time, k.value, k.inTangent, k.outTangent}));
    o.members.emplace_back("keys", std::move(keys));
    return o;
}

// A limit that is not set is not checked. The maximum is inclusive, the minimum too unless
// `minExclusive` is set: after Positive(), 0 fails and 0.001 passes, while Range(0, 1) accepts
// both 0 and 1.
void CheckRange(const Value& v, double number, const FieldInfo& field, ReadContext& ctx) {
    if (field.min) {
        const bool below = field.minExclusive ? !(number > *field.min) : number < *field.min;
        if (below)
            ctx.Fail(v, fmt::format("{} is out of range: expected {} {}", number, field.minExclusive ? ">" : ">=",
                                    *field.min));
    }
    if (field.max && number > *field.max)
        ctx.Fail(v, fmt::format("{} is out of range: expected <= {}", number, *field.max));
}

Registry& Registry::Instance() {
    // Constructed on the first call; the language guarantees that concurrent first calls still
    // build just one.
    static Registry registry;
    return registry;
}

// The pointer outlives the lock: entries live in a deque that only grows at its end, which does
// not move existing elements.
const TypeInfo* Registry::Find(std::string_view name) const {
    std::shared_lock lock(_mutex);
    auto it = _byName.find(name);
    return it == _byName.end() ? nullptr : it->second;
}

// Must not be called by a thread already holding `_mutex`, which is not recursive. Register
// therefore calls it before taking its exclusive lock, and a Describe function, which runs under
// that lock, must not reach it.
const TypeInfo* Registry::Find(std::type_index type) const {
    std::shared_lock lock(_mutex);
    auto it = _byType.find(type);
    return it == _byType.end() ? nullptr : it->second;
}

// Looks up the exact runtime class without walking up to its bases, so an unregistered class
// derived from a registered one gives nullptr.
const TypeInfo* Registry::FindFor(const Component& c) const { return Find(std::type_index(typeid(c))); }

std::vector<const TypeInfo*> Registry::All() const {
    std::shared_lock lock(_mutex);
    std::vector<const TypeInfo*> out;
    for (const auto& t : _types) out.push_back(&t);
    // Sorting by name makes the result independent of the order in which types were registered.
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->name < b->name; });
    return out;
}

// Can be called repeatedly, since Register returns the existing entry for a type it already knows.
void RegisterCoreTypes() { Registry::Instance().Register<Transform>("Transform"); }

}  // namespace tf::engine::io
