// Our own JSON reader: nlohmann-json (3.11, as Debian ships it) can skip comments but cannot tell where
// a value was written, and every load error has to point at its line and column.
#include "platform/io/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

namespace tf::engine::io {
namespace {

// Reads JSON text into a tree of `Value`s and, further down, writes such a tree back as text.
// Reading is recursive descent in one pass: `Document` calls `ParseValue`, which picks a reader by
// the next character, and the object and array readers call it again for their contents. They all
// share one cursor, the byte offset with its line and column, which `Advance` moves. The first
// problem throws a `ParseError` with a location, so a caller gets a whole tree or none. Writing is
// a separate recursion over the finished tree and uses nothing of the parser.
class Parser {
public:
    Parser(std::string_view text, const ParseLimits& limits) : _text(text), _limits(limits) {}

    Value Document() {
        // Checked before the first byte is read, so the error can only point at the start of the
        // file.
        if (_text.size() > _limits.maxBytes)
            throw ParseError({1, 1}, fmt::format("file is {} bytes, more than the limit of {}", _text.size(),
                                                 _limits.maxBytes));
        SkipSpace();
        // Reached for zero bytes and also for a text of nothing but whitespace and comments.
        if (AtEnd()) Fail("empty document: expected a value");
        // Depth counts open containers: a top-level scalar stays at 0, a top-level object or array
        // is level 1.
        Value v = ParseValue(0);
        SkipSpace();
        // One document holds one value: `{} {}` fails here at the second brace, while trailing
        // comments were skipped above.
        if (!AtEnd()) Fail(fmt::format("unexpected {} after the value", Describe()));
        return v;
    }

private:
    bool AtEnd() const { return _pos >= _text.size(); }
    // The '\0' at the end matches no token, so callers can compare characters without a bounds
    // check first. A real zero byte in the text looks the same, which is why `AtEnd` decides where
    // the difference matters.
    char Peek() const { return AtEnd() ? '\0' : _text[_pos]; }
    Location Here() const { return {_line, _column}; }

    // Must not be called at the end of the text, as it indexes without a check; callers have
    // looked at the character first. Moving `_pos` in any other way would put line and column out
    // of step.
    void Advance() {
        const char c = _text[_pos++];
        if (c == '\n') {
            ++_line;
            _column = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++_column;  // columns count characters, not the continuation bytes of UTF-8
        }
    }

    [[noreturn]] void Fail(std::string what) const { throw ParseError(Here(), std::move(what)); }
    // For errors whose cause lies behind the cursor, such as the opening quote of a string that is
    // never closed.
    [[noreturn]] void FailAt(Location at, std::string what) const { throw ParseError(at, std::move(what)); }

    // Bytes outside printable ASCII are shown in hex, so that a control character or half a UTF-8
    // character does not end up raw in the message.
    std::string Describe() const {
        if (AtEnd()) return "end of file";
        const unsigned char c = static_cast<unsigned char>(Peek());
        if (c < 0x20 || c >= 0x7F) return fmt::format("byte 0x{:02X}", c);
        return fmt::format("'{}'", static_cast<char>(c));
    }

    void SkipSpace() {
        while (!AtEnd()) {
            const char c = Peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                Advance();
            } else if (c == '/' && _pos + 1 < _text.size() && _text[_pos + 1] == '/') {
                while (!AtEnd() && Peek() != '\n') Advance();
            } else if (c == '/' && _pos + 1 < _text.size() && _text[_pos + 1] == '*') {
                // Kept because an unclosed comment runs to the end of the file, and the useful
                // position is where it opened.
                const Location start = Here();
                Advance();
                Advance();
                while (!AtEnd() && !(Peek() == '*' && _pos + 1 < _text.size() && _text[_pos + 1] == '/')) Advance();
                if (AtEnd()) FailAt(start, "unterminated /* comment");
                Advance();
                Advance();
            } else {
                return;
            }
        }
    }

    // Expects the cursor on the value's first character, with whitespace already skipped. At the
    // end of the text `Peek` gives '\0', which falls to the default case and is reported as "found
    // end of file".
    Value ParseValue(int depth) {
        const Location at = Here();
        Value v;
        switch (Peek()) {
            case '{': v = ParseObject(depth + 1); break;
            case '[': v = ParseArray(depth + 1); break;
            case '"': v = Value::String(ParseString()); break;
            case 't': Word("true"); v = Value::Bool(true); break;
            case 'f': Word("false"); v = Value::Bool(false); break;
            case 'n': Word("null"); break;
            default:
                if (Peek() == '-' || (Peek() >= '0' && Peek() <= '9')) {
                    v = ParseNumber();
                    break;
                }
                Fail(fmt::format("expected a value, found {}", Describe()));
        }
        // Set last because the assignments above replace the whole of `v`. This is the position
        // that later load errors, such as a codec's `Fail`, point at.
        v.where = at;
        return v;
    }

    void CheckDepth(int depth) const {
        // Arrays and objects nest by recursion: the limit keeps a hostile file from overflowing the stack.
        if (depth > _limits.maxDepth)
            Fail(fmt::format("nesting deeper than the limit of {} levels", _limits.maxDepth));
    }

    Value ParseObject(int depth) {
        // Runs before the bracket is consumed, so the error points at the one that goes too deep.
        // With a limit of 2, `[[1]]` passes and the third bracket of `[[[1]]]` fails.
        CheckDepth(depth);
        Value obj = Value::Object();
        // Stays empty for small objects; `IsDuplicate` fills it when it is first needed.
        std::set<std::string, std::less<>> seen;
        Advance();  // {
        SkipSpace();
        // The empty object is handled apart because the loop insists on a member each time round.
        // That also refuses a trailing comma: in `{"a":1,}` the loop finds '}' where a name must
        // start.
        if (Peek() == '}') {
            Advance();
            return obj;
        }
        for (;;) {
            SkipSpace();
            if (Peek() != '"') Fail(fmt::format("expected a member name in double quotes, found {}", Describe()));
            const Location keyAt = Here();
            std::string key = ParseString();
            // Tested before the value is read, so the error points at the second occurrence of the
            // name and not past its value.
            if (IsDuplicate(obj, seen, key)) FailAt(keyAt, fmt::format("duplicate member \"{}\"", key));
            SkipSpace();
            if (Peek() != ':') Fail(fmt::format("expected ':' after \"{}\", found {}", key, Describe()));
            Advance();
            SkipSpace();
            // `std::move` is only a cast here: the key is moved from inside `emplace_back`, after
            // `ParseValue` has returned. Members keep the order of the file.
            obj.members.emplace_back(std::move(key), ParseValue(depth));
            SkipSpace();
            if (Peek() == ',') {
                Advance();
                continue;
            }
            if (Peek() == '}') {
                Advance();
                return obj;
            }
            Fail(fmt::format("expected ',' or '}}' in an object, found {}", Describe()));
        }
    }

    // Small objects are scanned; past a handful of members the names go into a set, so that one object
    // with a huge number of members still reads in near-linear time.
    static bool IsDuplicate(const Value& obj, std::set<std::string, std::less<>>& seen, const std::string& key) {
        constexpr std::size_t kScanned = 16;
        // The count is of members already stored, so the first 16 names are compared one by one
        // and the 17th is the first to use the set.
        if (obj.members.size() < kScanned) {
            for (const auto& [k, _] : obj.members)
                if (k == key) return true;
            return false;
        }
        // On the 17th name the set takes over the 16 stored ones. From then on each call adds its
        // own name below, so set and members stay in step without another copy.
        if (seen.empty())
            for (const auto& [k, _] : obj.members) seen.insert(k);
        // `insert` reports false in `second` when the name was already there, so one lookup both
        // tests and records it.
        return !seen.insert(key).second;
    }

    Value ParseArray(int depth) {
        CheckDepth(depth);
        Value arr = Value::Array();
        Advance();  // [
        SkipSpace();
        // As with objects, only this early exit accepts an empty array; in `[1,]` the loop calls
        // `ParseValue` on ']' and fails.
        if (Peek() == ']') {
            Advance();
            return arr;
        }
        for (;;) {
            SkipSpace();
            arr.items.push_back(ParseValue(depth));
            SkipSpace();
            if (Peek() == ',') {
                Advance();
                continue;
            }
            if (Peek() == ']') {
                Advance();
                return arr;
            }
            Fail(fmt::format("expected ',' or ']' in an array, found {}", Describe()));
        }
    }

    void Word(std::string_view word) {
        // `substr` stops at the end of the text, so a cut-off `tru` compares unequal and nothing
        // is read past the end.
        if (_text.substr(_pos, word.size()) != word) Fail(fmt::format("expected a value, found {}", Describe()));
        for (std::size_t i = 0; i < word.size(); ++i) Advance();
        // The word must end here: `trueish` is refused at the 'i' instead of being read as `true`
        // followed by something odd.
        const char c = Peek();
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            Fail(fmt::format("unexpected {} after {}", Describe(), word));
    }

    // Walks the JSON grammar first and converts afterwards, because `from_chars` alone also
    // accepts forms JSON forbids, such as `.5`, `1.` or `inf`.
    Value ParseNumber() {
        const Location at = Here();
        const std::size_t start = _pos;
        bool integral = true;
        if (Peek() == '-') Advance();
        // A leading zero stands alone. For `01` the number ends after the 0, and the caller then
        // reports the '1' as unexpected.
        if (Peek() == '0') {
            Advance();
        } else if (Peek() >= '1' && Peek() <= '9') {
            while (Peek() >= '0' && Peek() <= '9') Advance();
        } else {
            Fail(fmt::format("expected a digit, found {}", Describe()));
        }
        if (Peek() == '.') {
            integral = false;
            Advance();
            if (!(Peek() >= '0' && Peek() <= '9')) Fail(fmt::format("expected a digit after '.', found {}", Describe()));
            while (Peek() >= '0' && Peek() <= '9') Advance();
        }
        if (Peek() == 'e' || Peek() == 'E') {
            integral = false;
            Advance();
            if (Peek() == '+' || Peek() == '-') Advance();
            if (!(Peek() >= '0' && Peek() <= '9')) Fail(fmt::format("expected a digit in the exponent, found {}", Describe()));
            while (Peek() >= '0' && Peek() <= '9') Advance();
        }
        const char* first = _text.data() + start;
        const char* last = _text.data() + _pos;
        Value v;
        v.kind = Value::Kind::Number;
        // Only digits without fraction or exponent count as an integer. One beyond 64 bits, such
        // as 9223372036854775808, fails the check below and goes on to be read as a double.
        if (integral) {
            std::int64_t i = 0;
            auto [p, ec] = std::from_chars(first, last, i);
            if (ec == std::errc() && p == last) {
                v.isInteger = true;
                v.integer = i;
                // "-0" is how a negative zero is written back: its sign survives the round trip.
                v.number = i == 0 && *first == '-' ? -0.0 : static_cast<double>(i);
                return v;
            }
        }
        double d = 0.0;
        auto [p, ec] = std::from_chars(first, last, d);
        // This one code covers both too large and too small and leaves `d` untouched, so the text
        // itself has to tell which it was: `1e400` has magnitude 400 and is refused, `1e-400` has
        // -400 and becomes 0.
        if (ec == std::errc::result_out_of_range) {
            // Underflow to zero is harmless; overflow would be infinity, which no setting accepts.
            if (DecimalMagnitude(std::string_view(first, last - first)) < 0) {
                v.number = 0.0;
                return v;
            }
            FailAt(at, fmt::format("number {} is too large (not finite as a double)", std::string_view(first, last - first)));
        }
        if (ec != std::errc() || p != last || !std::isfinite(d))
            FailAt(at, fmt::format("malformed number {}", std::string_view(first, last - first)));
        v.number = d;
        return v;
    }

    // Power of ten of the first significant digit of a well-formed number (large exponents saturate).
    static std::int64_t DecimalMagnitude(std::string_view n) {
        std::size_t i = n[0] == '-' ? 1 : 0;
        std::int64_t mag = 0;
        bool found = false;
        std::int64_t intDigits = 0;
        for (; i < n.size() && n[i] >= '0' && n[i] <= '9'; ++i, ++intDigits)
            if (!found && n[i] != '0') {
                found = true;
                mag = -intDigits;  // corrected by the count of integer digits below
            }
        // For `1200` the first significant digit is at index 0 of 4, giving 0 + 4 - 1 = 3, as in
        // 1.2e3.
        if (found) mag += intDigits - 1;
        if (i < n.size() && n[i] == '.') {
            std::int64_t frac = 0;
            for (++i; i < n.size() && n[i] >= '0' && n[i] <= '9'; ++i) {
                ++frac;
                if (!found && n[i] != '0') {
                    found = true;
                    // For `0.005` the third decimal is the first that is not zero, giving -3.
                    mag = -frac;
                }
            }
        }
        std::int64_t exp = 0;
        if (i < n.size() && (n[i] == 'e' || n[i] == 'E')) {
            ++i;
            const bool neg = i < n.size() && n[i] == '-';
            if (i < n.size() && (n[i] == '-' || n[i] == '+')) ++i;
            // The cap at 2^40 is applied after every digit, so an exponent of any length cannot
            // overflow 64 bits.
            for (; i < n.size(); ++i) exp = std::min<std::int64_t>(exp * 10 + (n[i] - '0'), std::int64_t{1} << 40);
            if (neg) exp = -exp;
        }
        // A number with only zero digits has no magnitude; -1 puts it on the side the caller turns
        // into zero.
        return found ? mag + exp : -1;
    }

    // Expects a valid code point: surrogates have been joined or refused by `ParseString`. The
    // lead byte carries the length and top bits, each later byte six more: U+00E9 becomes C3 A9.
    static void AppendUtf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Reads exactly four digits and leaves the cursor behind the last one. `00e9` builds up as 0,
    // 0, 14, then 14 * 16 + 9 = 233.
    std::uint32_t Hex4() {
        std::uint32_t cp = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = Peek();
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else Fail(fmt::format("expected a hex digit in \\u escape, found {}", Describe()));
            cp = cp * 16 + static_cast<std::uint32_t>(d);
            Advance();
        }
        return cp;
    }

    // Copies one multi-byte character, refusing what is not UTF-8 (stray continuation bytes, overlong
    // forms, surrogates, past U+10FFFF): text read here reaches JSON and XML outputs, which need it valid.
    void AppendUtf8Sequence(std::string& out) {
        const Location at = Here();
        // Past the end it yields 0, which lies in no continuation range, so a character cut off by
        // the end of the text fails the test below.
        const auto byte = [&](std::size_t i) {
            return _pos + i < _text.size() ? static_cast<unsigned char>(_text[_pos + i]) : 0u;
        };
        const unsigned lead = byte(0);
        // Stays 0 for bytes that cannot start a character: 0x80 to 0xBF are continuations, 0xC0
        // and 0xC1 could only begin overlong forms, and 0xF5 upwards lies past U+10FFFF.
        std::size_t length = 0;
        unsigned low = 0x80, high = 0xBF;  // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;  // overlong below U+0800
            else if (lead == 0xED)
                high = 0x9F;  // U+D800..U+DFFF are surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;  // overlong below U+10000
            else if (lead == 0xF4)
                high = 0x8F;  // past U+10FFFF
        }
        // Only the second byte has a narrowed range; the rest may be any continuation byte. ED A0
        // 80, which would be U+D800, fails because A0 is above 9F.
        bool ok = length > 0 && byte(1) >= low && byte(1) <= high;
        for (std::size_t i = 2; ok && i < length; ++i) ok = byte(i) >= 0x80 && byte(i) <= 0xBF;
        if (!ok) FailAt(at, fmt::format("a string that is not valid UTF-8 (byte 0x{:02X})", lead));
        for (std::size_t i = 0; i < length; ++i) {
            out += _text[_pos];
            Advance();
        }
    }

    std::string ParseString() {
        const Location start = Here();
        Advance();  // "
        std::string out;
        for (;;) {
            if (AtEnd()) FailAt(start, "unterminated string");
            const char c = Peek();
            if (c == '"') {
                Advance();
                return out;
            }
            // The end of the text was ruled out above, so a zero byte seen here is really in the
            // file and is refused like other raw control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                Fail(c == '\n' ? "unterminated string (line break inside)" : fmt::format("control character {} in a string", Describe()));
            if (static_cast<unsigned char>(c) >= 0x80) {
                AppendUtf8Sequence(out);
                continue;
            }
            if (c != '\\') {
                out += c;
                Advance();
                continue;
            }
            Advance();
            const char e = Peek();
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    Advance();
                    std::uint32_t cp = Hex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (Peek() != '\\' || _pos + 1 >= _text.size() || _text[_pos + 1] != 'u')
                            Fail("expected the low half of a surrogate pair");
                        Advance();
                        Advance();
                        const std::uint32_t lo = Hex4();
                        if (lo < 0xDC00 || lo > 0xDFFF) Fail("expected the low half of a surrogate pair");
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        Fail("unpaired low surrogate in \\u escape");
                    }
                    AppendUtf8(out, cp);
                    // `Hex4` has already passed its last digit, so the shared `Advance` below
                    // would swallow the character after the escape.
                    continue;
                }
                default: Fail(fmt::format("unknown escape \\{}", AtEnd() ? std::string("<end>") : std::string(1, e)));
            }
            Advance();
        }
    }

    // Both the text and the limits are borrowed and must outlive the parser. `ParseJson` uses its
    // parser within a single expression, so its arguments do.
    std::string_view _text;
    const ParseLimits& _limits;
    std::size_t _pos = 0;
    int _line = 1;
    int _column = 1;
};

// Bytes from 0x80 up are copied as they are, so the output is valid UTF-8 only if `s` is. The
// casts to unsigned matter where `char` is signed: there such a byte would be negative and be
// taken for a control character.
void WriteString(std::string& out, const std::string& s) {
    out += '"';
    for (const char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                else
                    out += c;
        }
    }
    out += '"';
}

void Write(std::string& out, const Value& v, int depth) {
    // A tree can also be built in code, as the codecs' `Write` functions do, so the parser's depth
    // limit does not cover this recursion.
    if (depth > 512) throw std::runtime_error("value nested too deeply to write");
    switch (v.kind) {
        case Value::Kind::Null: out += "null"; break;
        case Value::Kind::Bool: out += v.boolean ? "true" : "false"; break;
        // An integer is written without a point and a whole double below 1e15 with one, so 3 and
        // 3.0 keep their kinds when read back.
        case Value::Kind::Number:
            if (v.isInteger)
                out += fmt::format("{}", v.integer);
            else if (!std::isfinite(v.number))
                out += "null";  // JSON has no spelling for these
            else if (v.number == std::floor(v.number) && std::abs(v.number) < 1e15)
                out += fmt::format("{:.1f}", v.number);  // keep it a non-integer on the way back
            else
                out += fmt::format("{}", v.number);  // shortest text that reads back the same double
            break;
        case Value::Kind::String: WriteString(out, v.text); break;
        case Value::Kind::Array:
            out += '[';
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                if (i) out += ',';
                Write(out, v.items[i], depth + 1);
            }
            out += ']';
            break;
        case Value::Kind::Object:
            out += '{';
            for (std::size_t i = 0; i < v.members.size(); ++i) {
                if (i) out += ',';
                // Names need the same escaping as text. They are written in stored order, with no
                // check for duplicates.
                WriteString(out, v.members[i].first);
                out += ':';
                Write(out, v.members[i].second, depth + 1);
            }
            out += '}';
            break;
    }
}

}  // namespace

// Throws `ParseError` on any malformed input or exceeded limit.
Value ParseJson(std::string_view text, const ParseLimits& limits) { return Parser(text, limits).Document(); }

// Gives compact text without spaces or line breaks. If the depth check throws, the partly written
// string is dropped with it.
std::string ToJson(const Value& v) {
    std::string out;
    Write(out, v, 0);
    return out;
}

}  // namespace tf::engine::io
