/*
 * Turns the files of the asset folder and inline JSON values into textures, materials and sprites,
 * and turns these back into JSON. RenderAssets caches materials and textures by name, and the
 * codecs call it for "material:Name" and "texture:Name" strings, so decoding a material fetches
 * the textures it names through the same cache. The loaders report failure as AssetError, which
 * the codecs turn into a ReadContext failure at the value that asked. Decoded pixels count against
 * a byte budget: a texture from the cache loader or an inline object is admitted before its pixels
 * are allocated and recorded once it exists.
 */
#include "platform/render/assets.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>

#include <stb/stb_image.h>

#include "platform/core/engine.h"
#include "platform/io/loader.h"

namespace tf::engine {

namespace {

// Reads one asset file's values; errors become AssetError at file:line:column.
class FileContext final : public io::ReadContext {
public:
    explicit FileContext(std::string file) : _file(std::move(file)) {}
    [[noreturn]] void Fail(const io::Value& at, std::string what) override {
        throw AssetError(fmt::format("{}:{}:{}: {}", _file, at.where.line, at.where.column, what));
    }
    // Fails at once instead of queueing, so the resolver callback is dropped without being run.
    void DeferReference(const io::Value& at, std::string, std::function<std::string(const io::ResolvedRef&)>) override {
        Fail(at, "references to scene objects are not allowed in an asset file");
    }
    std::shared_ptr<const TemplateAsset> ResolveTemplate(const io::Value& at, std::string_view, std::string_view) override {
        Fail(at, "templates are not allowed in an asset file");
    }

private:
    std::string _file;
};

// Text mode is the default; textures pass binary so that no platform translates line endings
// inside the image data. An empty file gives an empty string: inserting nothing sets the failbit
// on s, but str() still works.
std::string ReadWhole(const std::filesystem::path& file, std::ios::openmode mode = {}) {
    std::ifstream in(file, std::ios::in | mode);
    if (!in) throw AssetError(fmt::format("{}: cannot open the file", file.generic_string()));
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Needs a current engine. Inline texture objects go through here as well as named assets, because
// their pixels count against the same budget.
RenderAssets& Assets() { return Engine::Require().Get<RenderAssets>(); }

// A missing file is left to the reader, which says so; one that a link leads out of the folder is refused.
void RequireInside(const std::filesystem::path& file, const std::filesystem::path& dir) {
    std::error_code ec;
    // The error_code overload returns false instead of throwing when the file's status can't be
    // read, so that case also goes on to the reader.
    if (std::filesystem::exists(file, ec) && !io::InsideAssets(file, dir))
        throw AssetError(io::LeadsOutside(file, dir));
}

// "prefix:Name" → Name, checked; fails at `v` otherwise.
std::string NamedAsset(const io::Value& v, std::string_view prefix, io::ReadContext& ctx) {
    const std::string_view text = v.text;
    // rfind with position 0 can match only at the start, so this is a prefix test. With the prefix
    // "texture:", "texture:Wall" gives "Wall", while "texture:" alone leaves an empty name, which
    // the check below refuses.
    if (text.rfind(prefix, 0) != 0)
        ctx.Fail(v, fmt::format("expected \"{}Name\", found \"{}\"", prefix, v.text));
    const std::string name(text.substr(prefix.size()));
    if (!IsValidAssetName(name)) ctx.Fail(v, fmt::format("\"{}\" is not a valid asset name", name));
    return name;
}

// Runs `load` and reports its AssetError at `v`, the value that asked for the asset. Positions
// therefore stack up: a material file naming an absent texture fails with the material file's line
// and column, followed by the texture file's own message. Other exception types pass through
// untouched.
template <class F>
auto Loading(const io::Value& v, io::ReadContext& ctx, F&& load) {
    try {
        return load();
    } catch (const AssetError& e) {
        ctx.Fail(v, e.what());
        throw;  // not reached: Fail does not return
    }
}

// Shared by material files and inline material objects; both callers have checked that `v` is an
// object. `defaultName` is the file's name or empty, and a "name" key replaces it.
std::shared_ptr<Material> DecodeMaterial(const io::Value& v, io::ReadContext& ctx, std::string defaultName) {
    io::CheckKeys(v, {"name", "color", "textures"}, ctx);
    auto m = std::make_shared<Material>(std::move(defaultName));
    if (const auto* n = v.Find("name")) {
        std::string name;
        io::Codec<std::string>::Read(*n, name, ctx);
        m->SetName(std::move(name));
    }
    if (const auto* c = v.Find("color")) {
        Color32 color;
        io::Codec<Color32>::Read(*c, color, ctx);
        m->SetColor(color);
    }
    if (const auto* t = v.Find("textures")) {
        if (!t->IsObject()) ctx.Fail(*t, fmt::format("expected an object of textures by property, found {}", t->KindName()));
        for (const auto& [property, slot] : t->members) {
            std::shared_ptr<Texture2D> tex;
            // A slot is either a texture value itself or an object wrapping one with offset and
            // scale. The "texture" key tells them apart, since an inline texture object has
            // "size", "fill" and "name" but no "texture".
            if (slot.IsObject() && slot.Find("texture")) {
                io::CheckKeys(slot, {"texture", "offset", "scale"}, ctx);
                io::Codec<std::shared_ptr<Texture2D>>::Read(*slot.Find("texture"), tex, ctx);
                // The wrapped form sets both values even when their keys are absent, using offset
                // 0 and scale 1. The short form leaves the material's own values alone.
                Vector2 offset{0.0f}, scale{1.0f};
                if (const auto* o = slot.Find("offset")) io::Codec<Vector2>::Read(*o, offset, ctx);
                if (const auto* s = slot.Find("scale")) io::Codec<Vector2>::Read(*s, scale, ctx);
                m->SetTextureOffset(property, offset);
                m->SetTextureScale(property, scale);
            } else {
                io::Codec<std::shared_ptr<Texture2D>>::Read(slot, tex, ctx);
            }
            m->SetTexture(property, std::move(tex));
        }
    }
    return m;
}

}  // namespace

// Accepts 1 to 128 ASCII letters, digits, '_', '-', spaces and dots, with no dot in front. Path
// separators and the names "." and ".." are thus excluded, so a name with its extension added is a
// single path component. The explicit ranges keep the result independent of the locale.
bool IsValidAssetName(std::string_view name) {
    if (name.empty() || name.size() > 128 || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == ' ' || c == '.';
    });
}

namespace {
// Sizes below 1 MiB are printed exactly, larger ones with one decimal: 1048575 gives "1048575
// bytes" and 1572864 gives "1.5 MiB".
std::string Bytes(std::size_t n) {
    return n < (std::size_t{1} << 20) ? fmt::format("{} bytes", n)
                                      : fmt::format("{:.1f} MiB", static_cast<double>(n) / (1 << 20));
}

// A PNG's width and height from its header; none when it has none (the decoder says why).
std::optional<std::pair<std::uint32_t, std::uint32_t>> PngSize(std::string_view bytes) {
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    // Reads a big-endian number, so the bytes 00 00 01 00 give 256. Each byte is widened to
    // unsigned before the shift, because shifting a promoted int by 24 could reach the sign bit.
    auto be32 = [u](std::size_t at) {
        return static_cast<std::uint32_t>(u[at]) << 24 | static_cast<std::uint32_t>(u[at + 1]) << 16 |
               static_cast<std::uint32_t>(u[at + 2]) << 8 | static_cast<std::uint32_t>(u[at + 3]);
    };
    // The length test must come first: the later tests read from `u` directly, and the height ends
    // at byte 23. The layout is 8 signature bytes, the chunk length at 8, its type at 12, the
    // width at 16 and the height at 20.
    if (bytes.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), u) || be32(8) != 13 ||
        bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    return std::pair{be32(16), be32(20)};
}
}  // namespace

// Decodes without touching the cache or the budget, and sets no asset name, so each call gives a
// new texture.
std::shared_ptr<Texture2D> LoadTextureFile(const std::filesystem::path& file, std::string name) {
    return DecodeTexture(ReadWhole(file, std::ios::binary), std::move(name), file.generic_string());
}

// `file` is used only as the prefix of error messages; nothing is opened here. The refusals below
// are thrown as AssetError, which lets Loading attach a position to them.
std::shared_ptr<Texture2D> DecodeTexture(std::string_view bytes, std::string name, const std::string& file) {
    // The decoder knows many formats and allocates whatever size a header claims: only a PNG whose
    // IHDR (always the first chunk) is within the texture limit reaches it.
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    auto be32 = [u](std::size_t at) {
        return static_cast<std::uint32_t>(u[at]) << 24 | static_cast<std::uint32_t>(u[at + 1]) << 16 |
               static_cast<std::uint32_t>(u[at + 2]) << 8 | static_cast<std::uint32_t>(u[at + 3]);
    };
    // Tested apart from the header so that a file of another kind and a cut-off PNG get different
    // messages. Here too the length test guards the reads after it.
    if (bytes.size() < 8 || !std::equal(std::begin(kSignature), std::end(kSignature), u))
        throw AssetError(fmt::format("{}: not a PNG file", file));
    if (bytes.size() < 24 || be32(8) != 13 || bytes.substr(12, 4) != "IHDR")
        throw AssetError(fmt::format("{}: a PNG file without its header (IHDR)", file));
    const std::uint32_t headerW = be32(16), headerH = be32(20);
    constexpr auto kMax = static_cast<std::uint32_t>(kMaxTextureSize);
    // Compared as unsigned numbers, before any conversion to int: a claimed size with its top bit
    // set stays huge and is refused instead of turning negative.
    if (headerW < 1 || headerH < 1 || headerW > kMax || headerH > kMax)
        throw AssetError(fmt::format("{}: image size {}x{} is outside 1..{}", file, headerW, headerH, kMaxTextureSize));
    // stb takes the length as an int, so a larger buffer would not survive the cast below.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw AssetError(fmt::format("{}: {} bytes is too large for an image file", file, bytes.size()));

    int w = 0, h = 0, channels = 0;
    // The final 4 makes stb deliver RGBA whatever the file holds, so the copy below can step four
    // bytes per pixel. `channels` receives the file's own count and is not used.
    stbi_uc* data = stbi_load_from_memory(u, static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (!data) {
        // The packaged decoder may be built without its failure strings.
        const char* why = stbi_failure_reason();
        throw AssetError(fmt::format("{}: not a readable PNG ({})", file, why && *why ? why : "damaged or unsupported data"));
    }
    // Takes ownership before the next check can throw, so the decoder's buffer is freed on each
    // way out.
    std::unique_ptr<stbi_uc, void (*)(void*)> owned(data, stbi_image_free);
    // GetTexture admits the texture by its header size, so the decoded size has to agree or the
    // budget check would have covered the wrong amount.
    if (w != static_cast<int>(headerW) || h != static_cast<int>(headerH))
        throw AssetError(fmt::format("{}: decoded {}x{}, but the header says {}x{}", file, w, h, headerW, headerH));
    try {
        auto tex = std::make_shared<Texture2D>(w, h, std::move(name));
        std::vector<Color32> pixels(static_cast<std::size_t>(w) * h);
        // Image files store the top row first; textures keep the bottom row first.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Flips the rows: with h = 3, y = 0 reads image row 2. For w = 4 and x = 1 that is
                // byte (2 * 4 + 1) * 4 = 36. The cast makes the multiplication run in size_t.
                const stbi_uc* p = data + (static_cast<std::size_t>(h - 1 - y) * w + x) * 4;
                pixels[static_cast<std::size_t>(y) * w + x] = Color32{p[0], p[1], p[2], p[3]};
            }
        tex->SetPixels32(pixels);
        return tex;
    } catch (const std::bad_alloc&) {
        throw AssetError(fmt::format("{}: not enough memory for a {}x{} texture", file, w, h));
    }
}

// Repeated calls give the same shared material. An entry is added only after the whole file has
// decoded, so a failed load leaves nothing behind and the next call reads the file again.
std::shared_ptr<Material> RenderAssets::GetMaterial(std::string_view name) {
    if (auto it = _materials.find(name); it != _materials.end()) return it->second;
    if (!IsValidAssetName(name)) throw AssetError(fmt::format("\"{}\" is not a valid material name", name));
    const std::filesystem::path file = _dir / "materials" / (std::string(name) + ".json");
    RequireInside(file, _dir);
    const std::string text = ReadWhole(file);
    FileContext ctx(file.generic_string());
    io::Value v;
    try {
        v = io::ParseJson(text);
    } catch (const io::ParseError& e) {
        // The parser has its own exception type, so it is rewritten here in the same
        // file:line:column form that FileContext uses.
        throw AssetError(fmt::format("{}:{}:{}: {}", file.generic_string(), e.where.line, e.where.column, e.what()));
    }
    if (!v.IsObject()) ctx.Fail(v, fmt::format("expected a material object, found {}", v.KindName()));
    auto m = DecodeMaterial(v, ctx, std::string(name));
    // The asset name is what makes the codec write this material as "material:Name" rather than as
    // an inline object.
    m->SetAssetName(std::string(name));
    _materials.emplace(std::string(name), m);
    return m;
}

// The order matters: admit by the header's size, decode, record the bytes, then cache. A throw at
// any of the first steps leaves both the count and the cache without this texture.
std::shared_ptr<Texture2D> RenderAssets::GetTexture(std::string_view name) {
    if (auto it = _textures.find(name); it != _textures.end()) return it->second;
    if (!IsValidAssetName(name)) throw AssetError(fmt::format("\"{}\" is not a valid texture name", name));
    const std::filesystem::path file = _dir / "textures" / (std::string(name) + ".png");
    RequireInside(file, _dir);
    const std::string bytes = ReadWhole(file, std::ios::binary);
    // Counted from the header, before the decoder allocates anything (one past the size limit is refused
    // as such by the decoder).
    constexpr auto kMax = static_cast<std::uint32_t>(kMaxTextureSize);
    // Four bytes per pixel, so 1024x512 asks for 2097152 bytes. A missing header skips the check
    // and a zero side asks for 0 bytes; DecodeTexture then refuses both.
    if (const auto size = PngSize(bytes); size && size->first <= kMax && size->second <= kMax)
        AdmitTexture(static_cast<std::size_t>(size->first) * size->second * 4, file.generic_string());
    auto t = DecodeTexture(bytes, std::string(name), file.generic_string());
    t->SetAssetName(std::string(name));
    HoldTexture(t, static_cast<std::size_t>(t->Width()) * static_cast<std::size_t>(t->Height()) * 4);
    // The map holds its own reference, so a cached texture does not expire, and stays counted, for
    // as long as its entry exists.
    _textures.emplace(std::string(name), t);
    return t;
}

// Drops the entries whose texture has been destroyed and sums the bytes again from those left. The
// list holds weak references, so being counted does not keep a texture alive. The surviving count
// sets when HoldTexture walks next.
void RenderAssets::ForgetReleasedTextures() {
    std::erase_if(_held, [](const auto& h) { return h.first.expired(); });
    _heldBytes = 0;
    for (const auto& h : _held) _heldBytes += h.second;
    _heldAtLastLook = _held.size();
}

// Walks the list first because `_heldBytes` may still include textures released since the last
// walk.
std::size_t RenderAssets::TextureBytes() {
    ForgetReleasedTextures();
    return _heldBytes;
}

// Only checks; the bytes are added later by HoldTexture. The running count can be too high but not
// too low for the recorded textures, so passing without a walk is sound. With a budget of 100 and
// 90 held, 30 of it released, a request for 20 first sees 110, walks, then fits at 80. Reaching
// the budget exactly is allowed.
void RenderAssets::AdmitTexture(std::size_t bytes, const std::string& what) {
    if (_heldBytes + bytes <= _budget) return;
    ForgetReleasedTextures();  // only when the count says the budget is near: the walk stays rare
    if (_heldBytes + bytes > _budget)
        throw AssetError(
            fmt::format("{}: its {} of pixels would take the decoded textures to {}, past the budget of {}",
                        what, Bytes(bytes), Bytes(_heldBytes + bytes), Bytes(_budget)));
}

void RenderAssets::HoldTexture(const std::shared_ptr<Texture2D>& texture, std::size_t bytes) {
    // Released ones are forgotten whenever the list has doubled, so that it stays in proportion to the
    // textures alive and each costs its share of one walk.
    if (_held.size() >= 2 * _heldAtLastLook + 64) ForgetReleasedTextures();
    _held.emplace_back(texture, bytes);
    _heldBytes += bytes;
}

}  // namespace tf::engine

namespace tf::engine::io {

// Fails on the first key not in `allowed`, so a misspelt key is reported instead of being ignored.
// The error points at that key's value.
void CheckKeys(const Value& v, std::initializer_list<std::string_view> allowed, ReadContext& ctx) {
    for (const auto& [key, value] : v.members)
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
            std::string names;
            for (auto a : allowed) names += (names.empty() ? "" : ", ") + std::string(a);
            ctx.Fail(value, fmt::format("unknown key \"{}\", expected one of {}", key, names));
        }
}

// Accepts null, "texture:Name" or an object with a size. A name gives the shared cached texture,
// while each object creates a texture of its own.
void Codec<std::shared_ptr<Texture2D>>::Read(const Value& v, std::shared_ptr<Texture2D>& out, ReadContext& ctx) {
    out.reset();
    if (v.IsNull()) return;
    if (v.IsString()) {
        const std::string name = NamedAsset(v, "texture:", ctx);
        out = Loading(v, ctx, [&] { return Assets().GetTexture(name); });
        return;
    }
    if (!v.IsObject())
        ctx.Fail(v, fmt::format("expected \"texture:Name\", a texture object or null, found {}", v.KindName()));
    CheckKeys(v, {"size", "fill", "name"}, ctx);
    const Value* size = v.Find("size");
    if (!size) ctx.Fail(v, "a texture object needs \"size\": [width, height]");
    std::array<int, 2> wh{};
    Codec<std::array<int, 2>>::Read(*size, wh, ctx);
    // Checked before the byte count is computed, so negative sizes never reach the casts to
    // size_t.
    if (wh[0] <= 0 || wh[1] <= 0 || wh[0] > kMaxTextureSize || wh[1] > kMaxTextureSize)
        ctx.Fail(*size, fmt::format("texture size {}x{} is outside 1..{}", wh[0], wh[1], kMaxTextureSize));
    std::string name;
    if (const Value* n = v.Find("name")) Codec<std::string>::Read(*n, name, ctx);
    const std::size_t bytes = static_cast<std::size_t>(wh[0]) * static_cast<std::size_t>(wh[1]) * 4;
    // Has to precede make_shared so that a texture past the budget is refused before its pixels
    // exist. A 64x32 texture asks for 8192 bytes.
    Loading(*size, ctx, [&] {
        Assets().AdmitTexture(bytes, fmt::format("a {}x{} texture", wh[0], wh[1]));
        return 0;
    });
    out = std::make_shared<Texture2D>(wh[0], wh[1], std::move(name));
    Assets().HoldTexture(out, bytes);
    // Without "fill" the texture is opaque white.
    Color32 fill{255, 255, 255, 255};
    if (const Value* f = v.Find("fill")) Codec<Color32>::Read(*f, fill, ctx);
    out->Fill(fill);
}

// A texture with an asset name is written as a reference only. For others, "fill" appears just
// when every pixel has the same colour.
Value Codec<std::shared_ptr<Texture2D>>::Write(const std::shared_ptr<Texture2D>& t) {
    if (!t) return Value::Null();
    if (!t->AssetName().empty()) return Value::String("texture:" + t->AssetName());
    Value o = Value::Object();
    o.members.emplace_back("size", Value::Array({Value::Int(t->Width()), Value::Int(t->Height())}));
    const auto px = t->Pixels();
    if (std::all_of(px.begin(), px.end(), [&](Color32 c) { return c == px.front(); }))
        o.members.emplace_back("fill", Codec<Color32>::Write(px.front()));
    if (!t->Name().empty()) o.members.emplace_back("name", Value::String(t->Name()));
    return o;
}

void Codec<std::shared_ptr<Sprite>>::Read(const Value& v, std::shared_ptr<Sprite>& out, ReadContext& ctx) {
    out.reset();
    if (v.IsNull()) return;
    // The "texture" key marks a sprite object; any other value falls through and is read as a
    // texture covering the whole sprite.
    if (v.IsObject() && v.Find("texture")) {
        CheckKeys(v, {"texture", "rect", "pivot"}, ctx);
        std::shared_ptr<Texture2D> tex;
        Codec<std::shared_ptr<Texture2D>>::Read(*v.Find("texture"), tex, ctx);
        if (!tex) ctx.Fail(*v.Find("texture"), "a sprite needs a texture");
        Rect r{0.0f, 0.0f, static_cast<float>(tex->Width()), static_cast<float>(tex->Height())};
        if (const Value* rv = v.Find("rect")) {
            std::array<float, 4> f{};
            Codec<std::array<float, 4>>::Read(*rv, f, ctx);
            r = Rect{f[0], f[1], f[2], f[3]};
            // The edges may touch the border: in a 64x64 texture [32, 0, 32, 64] passes, while
            // [32, 0, 40, 64] fails because 32 + 40 = 72.
            if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x + r.width > tex->Width() ||
                r.y + r.height > tex->Height())
                ctx.Fail(*rv, fmt::format("rectangle [{}, {}, {}, {}] is not inside the {}x{} texture", r.x, r.y,
                                          r.width, r.height, tex->Width(), tex->Height()));
        }
        Vector2 pivot{0.5f, 0.5f};
        if (const Value* p = v.Find("pivot")) Codec<Vector2>::Read(*p, pivot, ctx);
        out = Sprite::Create(std::move(tex), r, pivot);
        return;
    }
    // `v` is not null here, so the texture codec either yields a texture or fails, and Whole does
    // not receive an empty pointer.
    std::shared_ptr<Texture2D> tex;
    Codec<std::shared_ptr<Texture2D>>::Read(v, tex, ctx);
    out = Sprite::Whole(std::move(tex));
}

// Rect and pivot are written out even when they are the defaults, so a sprite read from a bare
// texture value comes back in the object form.
Value Codec<std::shared_ptr<Sprite>>::Write(const std::shared_ptr<Sprite>& s) {
    if (!s) return Value::Null();
    Value o = Value::Object();
    o.members.emplace_back("texture", Codec<std::shared_ptr<Texture2D>>::Write(s->Texture()));
    const Rect r = s->GetRect();
    o.members.emplace_back("rect", Codec<std::array<float, 4>>::Write({r.x, r.y, r.width, r.height}));
    o.members.emplace_back("pivot", Codec<Vector2>::Write(s->Pivot()));
    return o;
}

// References to one name share a single cached material, so a change made through one holder is
// seen by the others. An inline object gives a separate material with an empty default name.
void Codec<std::shared_ptr<Material>>::Read(const Value& v, std::shared_ptr<Material>& out, ReadContext& ctx) {
    out.reset();
    if (v.IsNull()) return;
    if (v.IsString()) {
        const std::string name = NamedAsset(v, "material:", ctx);
        out = Loading(v, ctx, [&] { return Assets().GetMaterial(name); });
        return;
    }
    if (!v.IsObject())
        ctx.Fail(v, fmt::format("expected \"material:Name\", a material object or null, found {}", v.KindName()));
    out = DecodeMaterial(v, ctx, {});
}

Value Codec<std::shared_ptr<Material>>::Write(const std::shared_ptr<Material>& m) {
    if (!m) return Value::Null();
    // Only the reference is written, not the material's present colour or textures.
    if (!m->AssetName().empty()) return Value::String("material:" + m->AssetName());
    Value o = Value::Object();
    if (!m->Name().empty()) o.members.emplace_back("name", Value::String(m->Name()));
    o.members.emplace_back("color", Codec<Color32>::Write(ToColor32(m->GetColor())));
    Value textures = Value::Object();
    for (const auto& [property, slot] : m->Textures()) {
        Value s = Value::Object();
        // Slots use the wrapped form even without a texture: the "texture" key is then null but
        // present, which is how DecodeMaterial recognises the form and restores offset and scale.
        s.members.emplace_back("texture", Codec<std::shared_ptr<Texture2D>>::Write(slot.texture));
        s.members.emplace_back("offset", Codec<Vector2>::Write(slot.offset));
        s.members.emplace_back("scale", Codec<Vector2>::Write(slot.scale));
        textures.members.emplace_back(property, std::move(s));
    }
    o.members.emplace_back("textures", std::move(textures));
    return o;
}

}  // namespace tf::engine::io
