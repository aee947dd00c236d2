#pragma once
// The component registry: each component type registers its name and its scene settings (field name as
// the scene files write it, member pointer, codec, limits) in one place, a static `Describe` next to its
// class. Loading, validation and writing of scene data all go through it.
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/core/curve.h"
#include "platform/core/engine.h"
#include "platform/io/value.h"

namespace tf::engine::io {

// What a reference string resolved to: "@id" gives the object; "@id/Type" also the first component of
// that registered type on it (nullptr when it has none; the codec then reports the error).
struct ResolvedRef {
    SceneObject* object = nullptr;
    std::string typeName;  // empty for "@id"
    Component* component = nullptr;
    // The object's components in order, Transform first. The loader checks references before it creates
    // any object (object is then nullptr), so codecs look for components here rather than on `object`.
    std::vector<Component*> components;
};

// What a codec needs from the loader while reading one value.
class ReadContext {
public:
    virtual ~ReadContext() = default;
    // Aborts the load with an error at `at`: "<file>:<line>:<col>: object "<id>", <Type>.<field>: <what>".
    [[noreturn]] virtual void Fail(const Value& at, std::string what) = 0;
    // Resolves `text` ("@id", "@id/Type", "@id/child/grandchild/Type") once every object exists and
    // calls `bind`; a non-empty result of `bind` is reported as the error at `at`.
    virtual void DeferReference(const Value& at, std::string text,
                                std::function<std::string(const ResolvedRef&)> bind) = 0;
    // The template named `name` (from "template:Name"); its root must carry a component of the registered
    // type `rootType` unless that is empty.
    virtual std::shared_ptr<const TemplateAsset> ResolveTemplate(const Value& at, std::string_view name,
                                                                 std::string_view rootType) = 0;
};

// Names of an enum's values, by specialisation next to the enum:
//   template <> struct EnumInfo<TeamId> { static constexpr std::array<std::pair<std::string_view, TeamId>, 5>
//   kValues{{{"First", TeamId::First}, ...}}; };
template <class E>
struct EnumInfo;

template <class T>
std::string TypeNameOf();

// ---- Codecs: how one C++ type is read from and written to a scene value ----
template <class T, class = void>
struct Codec;

template <>
struct Codec<bool> {
    static void Read(const Value& v, bool& out, ReadContext& ctx);
    static Value Write(const bool& b) { return Value::Bool(b); }
};
template <>
struct Codec<int> {
    static void Read(const Value& v, int& out, ReadContext& ctx);
    static Value Write(const int& i) { return Value::Int(i); }
};
template <>
struct Codec<float> {
    static void Read(const Value& v, float& out, ReadContext& ctx);
    static Value Write(const float& f) { return Value::Number(f); }
};
template <>
struct Codec<std::string> {
    static void Read(const Value& v, std::string& out, ReadContext& ctx);
    static Value Write(const std::string& s) { return Value::String(s); }
};
template <>
struct Codec<Vector2> {
    static void Read(const Value& v, Vector2& out, ReadContext& ctx);
    static Value Write(const Vector2& p);
};
template <>
struct Codec<Vector3> {
    static void Read(const Value& v, Vector3& out, ReadContext& ctx);
    static Value Write(const Vector3& p);
};
// Rotations are written as Euler angles in degrees.
template <>
struct Codec<Quaternion> {
    static void Read(const Value& v, Quaternion& out, ReadContext& ctx);
    static Value Write(const Quaternion& q);
};
// [r, g, b, a] bytes.
template <>
struct Codec<Color32> {
    static void Read(const Value& v, Color32& out, ReadContext& ctx);
    static Value Write(const Color32& c);
};
// [r, g, b, a] floats in 0..1 (alpha optional).
template <>
struct Codec<Color> {
    static void Read(const Value& v, Color& out, ReadContext& ctx);
    static Value Write(const Color& c);
};
// {"mode": "Linear"|"Smooth", "keys": [[time, value], [time, value, inTangent, outTangent], ...]}
template <>
struct Codec<AnimationCurve> {
    static void Read(const Value& v, AnimationCurve& out, ReadContext& ctx);
    static Value Write(const AnimationCurve& c);
};

template <class E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static void Read(const Value& v, E& out, ReadContext& ctx) {
        if (v.IsString())
            for (const auto& [name, value] : EnumInfo<E>::kValues)
                if (name == v.text) {
                    out = value;
                    return;
                }
        std::string names;
        for (const auto& [name, value] : EnumInfo<E>::kValues) names += (names.empty() ? "" : ", ") + std::string(name);
        ctx.Fail(v, v.IsString() ? fmt::format("unknown name \"{}\", expected one of {}", v.text, names)
                                 : fmt::format("expected one of {} as a string, found {}", names, v.KindName()));
    }
    static Value Write(const E& e) {
        for (const auto& [name, value] : EnumInfo<E>::kValues)
            if (value == e) return Value::String(std::string(name));
        return Value::Null();
    }
};

// References: null for none, "@id", "@id/Type" or "@id/child/Type".
template <class T>
struct Codec<Ref<T>> {
    static void Read(const Value& v, Ref<T>& out, ReadContext& ctx) {
        out.Reset();
        if (v.IsNull()) return;
        if (!v.IsString() || v.text.empty() || v.text[0] != '@')
            ctx.Fail(v, fmt::format("expected a reference \"@id\" or null, found {}", v.KindName()));
        Ref<T>* target = &out;
        ctx.DeferReference(v, v.text, [target](const ResolvedRef& r) -> std::string {
            if constexpr (std::is_same_v<T, SceneObject>) {
                *target = r.object;
                return {};
            } else {
                T* found = nullptr;
                if (!r.typeName.empty()) {
                    if (!r.component) return fmt::format("has no component {}", r.typeName);
                    found = dynamic_cast<T*>(r.component);
                    if (!found) return fmt::format("{} is not a {}", r.typeName, TypeNameOf<T>());
                } else {
                    for (Component* c : r.components)
                        if ((found = dynamic_cast<T*>(c))) break;
                    if (!found) return fmt::format("has no component {}", TypeNameOf<T>());
                }
                *target = found;
                return {};
            }
        });
    }
    static Value Write(const Ref<T>&) { return Value::Null(); }  // ids exist only in files
};

// Object templates: "template:Name", or null.
template <class T>
struct Codec<Template<T>> {
    static void Read(const Value& v, Template<T>& out, ReadContext& ctx) {
        out = Template<T>();
        if (v.IsNull()) return;
        constexpr std::string_view prefix = "template:";
        if (!v.IsString() || v.text.rfind(prefix, 0) != 0 || v.text.size() == prefix.size())
            ctx.Fail(v, fmt::format("expected \"template:Name\" or null, found {}",
                                    v.IsString() ? "\"" + v.text + "\"" : v.KindName()));
        std::string root;
        if constexpr (!std::is_same_v<T, SceneObject>) root = TypeNameOf<T>();
        out = Template<T>(ctx.ResolveTemplate(v, std::string_view(v.text).substr(prefix.size()), root));
    }
    static Value Write(const Template<T>& t) {
        return t ? Value::String("template:" + t.Asset()->Name()) : Value::Null();
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static void Read(const Value& v, std::vector<T>& out, ReadContext& ctx) {
        if (!v.IsArray()) ctx.Fail(v, fmt::format("expected an array, found {}", v.KindName()));
        out.clear();
        out.resize(v.items.size());  // sized first: deferred references keep element addresses
        for (std::size_t i = 0; i < v.items.size(); ++i) Codec<T>::Read(v.items[i], out[i], ctx);
    }
    static Value Write(const std::vector<T>& list) {
        Value a = Value::Array();
        for (const auto& e : list) a.items.push_back(Codec<T>::Write(e));
        return a;
    }
};

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
    static void Read(const Value& v, std::array<T, N>& out, ReadContext& ctx) {
        if (!v.IsArray() || v.items.size() != N)
            ctx.Fail(v, v.IsArray() ? fmt::format("expected an array of {} items, found {}", N, v.items.size())
                                    : fmt::format("expected an array of {} items, found {}", N, v.KindName()));
        for (std::size_t i = 0; i < N; ++i) Codec<T>::Read(v.items[i], out[i], ctx);
    }
    static Value Write(const std::array<T, N>& list) {
        Value a = Value::Array();
        for (const auto& e : list) a.items.push_back(Codec<T>::Write(e));
        return a;
    }
};

// ---- Types and fields ----
struct FieldInfo {
    std::string name;
    std::optional<double> min, max;  // for numbers
    bool minExclusive = false;
    std::function<void(Component&, const Value&, ReadContext&, const FieldInfo&)> read;
    std::function<Value(const Component&)> write;
};

struct TypeInfo {
    std::string name;
    std::type_index type = std::type_index(typeid(void));
    std::function<std::unique_ptr<Component>()> create;
    std::function<bool(const Component&)> isInstance;
    std::vector<FieldInfo> fields;

    const FieldInfo* FindField(std::string_view field) const {
        for (const auto& f : fields)
            if (f.name == field) return &f;
        return nullptr;
    }
};

// Checks a number against a field's limits; reports through the context.
void CheckRange(const Value& v, double number, const FieldInfo& field, ReadContext& ctx);

class FieldOptions {
public:
    explicit FieldOptions(FieldInfo& f) : _f(f) {}
    FieldOptions& Range(double min, double max) {
        _f.min = min;
        _f.max = max;
        return *this;
    }
    FieldOptions& Min(double min) {
        _f.min = min;
        return *this;
    }
    // Strictly greater than zero (sizes, masses, spacings).
    FieldOptions& Positive() {
        _f.min = 0.0;
        _f.minExclusive = true;
        return *this;
    }

private:
    FieldInfo& _f;
};

template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : _info(info) {}

    // A setting named as the scene files write it, stored in `member` (of T or a base of T).
    template <class M, class C>
    FieldOptions Field(std::string name, M C::*member) {
        static_assert(std::is_base_of_v<C, T>, "the member must belong to the type or a base of it");
        FieldInfo f;
        f.name = std::move(name);
        f.read = [member](Component& c, const Value& v, ReadContext& ctx, const FieldInfo& info) {
            M& m = static_cast<C&>(static_cast<T&>(c)).*member;
            Codec<M>::Read(v, m, ctx);
            if constexpr (std::is_arithmetic_v<M> && !std::is_same_v<M, bool>)
                CheckRange(v, static_cast<double>(m), info, ctx);
        };
        f.write = [member](const Component& c) {
            return Codec<M>::Write(static_cast<const C&>(static_cast<const T&>(c)).*member);
        };
        _info.fields.push_back(std::move(f));
        return FieldOptions(_info.fields.back());
    }

private:
    TypeInfo& _info;
};

// Process-wide and constant once registration is done: type descriptions are not match state.
class Registry {
public:
    static Registry& Instance();

    // Registers T under `name`, with the fields of `T::Describe(TypeBuilder<T>&)` when it has one.
    // Registering the same type again returns the first registration.
    template <class T>
    const TypeInfo& Register(std::string name) {
        static_assert(std::is_base_of_v<Component, T>);
        // Every match registers its types again, usually on a worker thread: those find theirs under the
        // shared lock, alongside the scene loads that look types up.
        if (const TypeInfo* known = Find(std::type_index(typeid(T)))) return *known;
        std::unique_lock lock(_mutex);
        if (auto it = _byType.find(std::type_index(typeid(T))); it != _byType.end()) return *it->second;
        TypeInfo& info = _types.emplace_back();
        info.name = std::move(name);
        info.type = std::type_index(typeid(T));
        if constexpr (std::is_default_constructible_v<T>) info.create = [] { return std::make_unique<T>(); };
        info.isInstance = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
        if constexpr (requires(TypeBuilder<T>& b) { T::Describe(b); }) {
            TypeBuilder<T> builder(info);
            T::Describe(builder);
        }
        _byType.emplace(info.type, &info);
        _byName.emplace(info.name, &info);
        return info;
    }

    const TypeInfo* Find(std::string_view name) const;
    const TypeInfo* Find(std::type_index type) const;
    // The most derived registered type of a component.
    const TypeInfo* FindFor(const Component& c) const;
    std::vector<const TypeInfo*> All() const;

private:
    // Shared for lookups, which many matches' loaders make at once; unique only to add a type.
    mutable std::shared_mutex _mutex;
    std::deque<TypeInfo> _types;
    std::unordered_map<std::type_index, TypeInfo*> _byType;
    std::map<std::string, TypeInfo*, std::less<>> _byName;
};

template <class T>
std::string TypeNameOf() {
    if (const TypeInfo* t = Registry::Instance().Find(std::type_index(typeid(T)))) return t->name;
    std::string n = typeid(T).name();
    return n;
}

// Registers the engine's own component types (Transform has no settings of its own: its pose is the
// object's). Each platform module has a function like this for its components.
void RegisterCoreTypes();

}  // namespace tf::engine::io
