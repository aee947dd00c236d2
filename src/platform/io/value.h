#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tf::engine::io {

// 1-based line and column of a value's first character in its file.
struct Location {
    int line = 0;
    int column = 0;
};

// A parsed JSON value that remembers where it was written, so that every load error can point at it.
class Value {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Kind kind = Kind::Null;
    Location where;
    bool boolean = false;
    double number = 0.0;
    bool isInteger = false;        // written without fraction or exponent and fits in 64 bits
    std::int64_t integer = 0;
    std::string text;
    std::vector<Value> items;                             // Array
    std::vector<std::pair<std::string, Value>> members;   // Object, in file order

    bool IsNull() const { return kind == Kind::Null; }
    bool IsObject() const { return kind == Kind::Object; }
    bool IsArray() const { return kind == Kind::Array; }
    bool IsString() const { return kind == Kind::String; }
    bool IsNumber() const { return kind == Kind::Number; }
    bool IsBool() const { return kind == Kind::Bool; }
    const Value* Find(std::string_view key) const {
        for (const auto& [k, v] : members)
            if (k == key) return &v;
        return nullptr;
    }
    // "a string", "an object", ... for messages.
    static const char* KindName(Kind k);
    const char* KindName() const { return KindName(kind); }

    static Value Null() { return {}; }
    static Value Bool(bool b) { Value v; v.kind = Kind::Bool; v.boolean = b; return v; }
    static Value Int(std::int64_t i) {
        Value v; v.kind = Kind::Number; v.isInteger = true; v.integer = i; v.number = static_cast<double>(i);
        return v;
    }
    static Value Number(double d) { Value v; v.kind = Kind::Number; v.number = d; return v; }
    static Value String(std::string s) { Value v; v.kind = Kind::String; v.text = std::move(s); return v; }
    static Value Array(std::vector<Value> items = {}) {
        Value v; v.kind = Kind::Array; v.items = std::move(items); return v;
    }
    static Value Object() { Value v; v.kind = Kind::Object; return v; }
};

struct ParseLimits {
    std::size_t maxBytes = 16u << 20;
    int maxDepth = 64;
};

// Thrown for text that is not JSON (comments allowed) or that breaks a limit.
class ParseError : public std::runtime_error {
public:
    ParseError(Location where, std::string what) : std::runtime_error(std::move(what)), where(where) {}
    Location where;
};

// JSON with // and /* */ comments.
Value ParseJson(std::string_view text, const ParseLimits& limits = {});
// Compact JSON text of a value (for tools and tests).
std::string ToJson(const Value& v);

}  // namespace tf::engine::io
