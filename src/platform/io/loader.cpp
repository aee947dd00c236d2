/*
 * Builds scenes and templates from JSON in two stages, so that a faulty file is refused before any
 * scene object exists. Loader first reads objects, template copies and overrides into a plan of
 * nodes whose settings are only pointers to JSON values; Check then constructs the components
 * off-scene, reads the values and tries each reference, and Create turns the plan into scene
 * objects and binds the references again. TemplateLibrary parses each template once and is shared
 * by the template assets handed out, which run a new Loader for each copy. The parsed documents
 * must outlive the Loader that reads them.
 */
#include "platform/io/loader.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/io/registry.h"

namespace tf::engine::io {
namespace fs = std::filesystem;

// Works on the text of the path alone, so it can also show files that do not exist. With /game as
// the current folder, /game/assets/a.json is shown as assets/a.json, while /other/a.json would
// start with ".." and is shown in full.
std::string DisplayPath(const fs::path& path) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec && path.is_absolute()) {
        const fs::path rel = path.lexically_relative(cwd);
        if (!rel.empty() && *rel.begin() != "..") return rel.generic_string();
    }
    return path.generic_string();
}

// Both paths are resolved through their links before they are compared. Resolving needs an
// existing path, so a missing file or folder gives false.
bool InsideAssets(const fs::path& file, const fs::path& assetsDir) {
    std::error_code ec;
    const fs::path realDir = fs::canonical(assetsDir, ec);
    if (ec) return false;
    const fs::path real = fs::canonical(file, ec);
    if (ec) return false;
    const fs::path rel = real.lexically_relative(realDir);
    return !rel.empty() && *rel.begin() != ".." && rel.is_relative();
}

std::string LeadsOutside(const fs::path& file, const fs::path& assetsDir) {
    return fmt::format("{}: leads outside {} (through a link)", DisplayPath(file), DisplayPath(assetsDir));
}

namespace {

// Reads a whole file into memory; a missing, oversized or unopenable file throws a LoadError that
// names it.
std::string ReadText(const fs::path& file, const LoadLimits& limits) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw LoadError(fmt::format("{}: no such file", DisplayPath(file)));
    // The size is tested before anything is read, so an oversized file costs no memory. When the
    // size cannot be asked for, this test is skipped.
    const auto size = fs::file_size(file, ec);
    if (!ec && size > limits.parse.maxBytes)
        throw LoadError(fmt::format("{}:1:1: file is {} bytes, more than the limit of {}", DisplayPath(file), size,
                                    limits.parse.maxBytes));
    std::ifstream in(file, std::ios::binary);
    if (!in) throw LoadError(fmt::format("{}: cannot be read", DisplayPath(file)));
    std::ostringstream ss;
    ss << in.rdbuf();
    return std::move(ss).str();
}

Value ParseFile(std::string_view text, const std::string& name, const LoadLimits& limits) {
    try {
        return ParseJson(text, limits.parse);
    } catch (const ParseError& e) {
        throw LoadError(fmt::format("{}:{}:{}: {}", name, e.where.line, e.where.column, e.what()));
    }
}

// A valid name becomes a file name under templates/. With neither '/' nor '.' allowed it cannot
// name another folder. A name of 100 characters passes, one of 101 does not.
bool ValidTemplateName(std::string_view n) {
    if (n.empty() || n.size() > 100 || n.front() == ' ' || n.back() == ' ') return false;
    return std::all_of(n.begin(), n.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
               c == '-';
    });
}

// Empty pieces are kept for the callers to refuse: "red/Team" gives "red" and "Team", "red/" gives
// "red" and "", and an empty text gives one empty piece. The pieces are views into the argument,
// which must outlive them.
std::vector<std::string_view> Split(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = s.find('/', start);
        out.push_back(s.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return out;
        start = slash + 1;
    }
}

struct Scope;

// One field's value as planned, not yet read. Keeping the scope beside the value lets an override
// written in a scene name the scene's objects, although the component it sets came from a template
// with ids of its own.
struct Setting {
    const FieldInfo* field;
    const Value* value;
    Scope* scope;  // where the value was written: its file and its ids
    std::string objectId;
};

// A component the plan will add to an object: the settings gathered while reading, then the
// instance made by ApplySettings, which CreateTree moves into the scene object.
struct PlannedComponent {
    const TypeInfo* type = nullptr;
    std::vector<Setting> settings;  // one per field: a later setting of a field replaces the earlier
    std::unique_ptr<Component> instance;
    Component* live = nullptr;

    void Set(Setting s) {
        // Replacing the entry means the earlier value is never read: it is not range-checked and
        // queues no reference. The field keeps its place in the order in which settings are
        // applied.
        for (auto& old : settings)
            if (old.field == s.field) {
                old = std::move(s);
                return;
            }
        settings.push_back(std::move(s));
    }
};

// One planned object. Nodes point at each other as parent and children, so they live in the plan's
// deque, where adding more does not move them.
struct Node {
    std::string id;
    std::string name;
    bool active = true;
    Vector3 position{0.0f};
    Quaternion rotation = IdentityRotation();
    Vector3 scale{1.0f};
    Node* parent = nullptr;
    std::vector<Node*> children;
    std::deque<PlannedComponent> components;
    std::unique_ptr<Transform> scratchTransform;  // stands for the object's Transform until it exists
    SceneObject* created = nullptr;
    // Children by name, for nodes with many (null: a name more than one child has); remade when children
    // came or one was renamed since.
    std::map<std::string, Node*, std::less<>> childIndex;
    std::size_t indexedChildren = 0;
    bool childIndexStale = false;
};

enum class Lookup { Found, None, Several };

// The child of `from` named `name`. Small nodes are scanned; a node with many children is looked up in
// its index, so that references and overrides into a wide hierarchy stay near-linear in the file.
Lookup FindChild(Node& from, std::string_view name, Node*& found) {
    // With 15 children the list is scanned, from 16 on the index is used. Callers must go by the
    // returned Lookup and not by `found`: for a name held twice the scan leaves the first match in
    // it, the index leaves null.
    constexpr std::size_t kScanned = 16;
    found = nullptr;
    if (from.children.size() < kScanned) {
        for (Node* ch : from.children)
            if (ch->name == name) {
                if (found) return Lookup::Several;
                found = ch;
            }
        return found ? Lookup::Found : Lookup::None;
    }
    // Comparing the count catches children added since the index was made; the flag catches a
    // rename, which leaves the count alone.
    if (from.childIndexStale || from.indexedChildren != from.children.size()) {
        from.childIndex.clear();
        // A name met a second time turns its entry to null, and a third time finds it null
        // already, so the entry keeps meaning "several".
        for (Node* ch : from.children)
            if (auto [it, added] = from.childIndex.emplace(ch->name, ch); !added) it->second = nullptr;
        from.indexedChildren = from.children.size();
        from.childIndexStale = false;
    }
    const auto it = from.childIndex.find(name);
    if (it == from.childIndex.end()) return Lookup::None;
    found = it->second;
    return found ? Lookup::Found : Lookup::Several;
}

// The ids that references written in one file can see, with the name its errors show. Each
// template copy gets a scope of its own, so two copies of one template can use the same ids.
struct Scope {
    std::string file;
    std::map<std::string, Node*, std::less<>> ids;
    bool override = false;  // a run's --set, not a file: its errors are the command line's
};

// The edit distance of two names, for the closest names an error offers.
std::size_t Distance(std::string_view a, std::string_view b) {
    // A single row of the usual table is kept: before it is overwritten, row[j] is the distance
    // from the first i - 1 letters of `a` to the first j of `b`. Case is ignored, so "Rope" to
    // "rop" is 1, for the missing letter.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// "; the closest: A, B, C" of `names` to `wanted` (none when there are no names).
std::string Closest(std::string_view wanted, std::vector<std::string> names) {
    // An id and a name that differ only in case (middle, Middle) are one suggestion.
    const auto lower = [](std::string n) {
        for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return n;
    };
    // Sorting by the lower-case form puts spellings that differ only in case side by side, which
    // std::unique needs to drop all but the first of them.
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return std::pair(lower(a), a) < std::pair(lower(b), b);
    });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const std::string& a, const std::string& b) {
                                return a.size() == b.size() && Distance(a, b) == 0;
                            }),
                names.end());
    // A stable sort keeps names of equal distance in the alphabetical order made above, so the
    // same mistake gives the same message.
    std::stable_sort(names.begin(), names.end(), [wanted](const std::string& x, const std::string& y) {
        return Distance(wanted, x) < Distance(wanted, y);
    });
    if (names.size() > 3) names.resize(3);
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "; the closest: " : ", ") + n;
    return out;
}

// A reference met while a value was read, kept until all nodes have their components. It stores
// the scope and the names current at that moment, since Bind runs when the reading context is long
// gone.
struct Deferred {
    const Value* at;
    std::string text;
    std::function<std::string(const ResolvedRef&)> bind;
    Scope* scope;
    std::string objectId, type, field;
};

class TemplateLibrary;

// A template as the game holds it. It stores no objects, only the way back to its library; each
// Build plans and creates a new copy from the parsed document.
class FileTemplate final : public TemplateAsset {
public:
    FileTemplate(std::string name, TemplateLibrary& library) : TemplateAsset(std::move(name)), _library(library) {}
    SceneObject* Build(Transform* parent) const override;

private:
    TemplateLibrary& _library;  // owns this asset
};

// The templates of one load and of everything later instantiated from it. Assets handed out share
// ownership of the whole library, so templates that name each other never keep each other alive in a cycle.
class TemplateLibrary : public std::enable_shared_from_this<TemplateLibrary> {
public:
    // One template file, parsed once and then shared by all the plans that copy it. The settings
    // of those plans point into `doc`, so it must not change once it is stored.
    struct Entry {
        std::string name;
        std::string file;
        std::string text;
        Value doc;
        std::unique_ptr<FileTemplate> asset;
        std::vector<const TypeInfo*> rootTypes;
        // `checking` is set while the check runs and `checked` once it has succeeded; together
        // they stop both endless recursion and repeated work.
        bool checking = false, checked = false;
    };

    TemplateLibrary(fs::path assetsDir, LoadLimits limits) : _assetsDir(std::move(assetsDir)), _limits(limits) {}
    const LoadLimits& Limits() const { return _limits; }

    // The parsed file of a template; nullptr when there is none (the caller reports it). Throws
    // LoadError for a file that a link leads out of the assets folder.
    Entry* Find(const std::string& name) {
        // A file already parsed is reused for as long as the library lives, so later changes on
        // disk do not reach templates it has handed out.
        if (auto it = _entries.find(name); it != _entries.end()) return it->second.get();
        const fs::path file = _assetsDir / "templates" / (name + ".json");
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) return nullptr;
        if (!InsideAssets(file, _assetsDir)) throw LoadError(LeadsOutside(file, _assetsDir));
        return &Add(name, file);
    }
    // The name must not be in the map yet: emplace would keep the old entry and destroy the new
    // one that the returned reference points at. Find calls this after a miss, CheckTemplateFile
    // on a new library.
    Entry& Add(const std::string& name, const fs::path& file) {
        auto e = std::make_unique<Entry>();
        e->name = name;
        e->file = DisplayPath(file);
        e->text = ReadText(file, _limits);
        e->doc = ParseFile(e->text, e->file, _limits);
        e->asset = std::make_unique<FileTemplate>(name, *this);
        Entry& ref = *e;
        // Stored last, so a file that cannot be read or parsed leaves no half-made entry behind
        // and is tried again by the next Find.
        _entries.emplace(name, std::move(e));
        return ref;
    }
    std::string MissingFile(const std::string& name) const {
        return DisplayPath(_assetsDir / "templates" / (name + ".json"));
    }
    std::shared_ptr<const TemplateAsset> Asset(Entry& e) {
        // This shared_ptr points at the asset but counts as an owner of the library. That is what
        // keeps the asset's reference to the library valid after the load has ended.
        return std::shared_ptr<const TemplateAsset>(shared_from_this(), e.asset.get());
    }
    // Checks a template completely once (its settings and references, in a plan of its own).
    void Check(Entry& e);

private:
    fs::path _assetsDir;
    LoadLimits _limits;
    std::map<std::string, std::unique_ptr<Entry>> _entries;
};

// Plans one scene or one template copy. The order of calls is ReadScene, with Override after it,
// or ReadTemplate, then Check, then Create if objects are wanted. Each of Check and Create is
// meant for one run: Check queues references as it reads, and Create moves the instances out of
// the plan.
class Loader final : public ReadContext {
public:
    explicit Loader(std::shared_ptr<TemplateLibrary> library) : _library(std::move(library)) {}

    // ---- ReadContext ----
    [[noreturn]] void Fail(const Value& at, std::string what) override {
        // Puts together the position and whatever names are set, as in `demo.json:4:9: object
        // "red", Rope.length: ` before the message. The names come from the innermost Context, so
        // a step that wants them in its errors must open one first.
        std::string where = fmt::format("{}:{}:{}: ", _scope ? _scope->file : std::string("?"), at.where.line,
                                        at.where.column);
        if (!_objectId.empty()) where += fmt::format("object \"{}\"", _objectId);
        if (!_type.empty() || !_field.empty()) {
            if (!_objectId.empty()) where += ", ";
            if (!_type.empty()) where += _type;
            if (!_type.empty() && !_field.empty()) where += '.';
            where += _field;
        }
        if (!_objectId.empty() || !_type.empty() || !_field.empty()) where += ": ";
        if (_scope && _scope->override) throw OverrideError(where + what);
        throw LoadError(where + what);
    }
    void DeferReference(const Value& at, std::string text,
                        std::function<std::string(const ResolvedRef&)> bind) override {
        // The target may be an object that has no components yet, so the reference is only queued
        // here; Check and Create go through the queue later.
        _plan.refs.push_back({&at, std::move(text), std::move(bind), _scope, _objectId, _type, _field});
    }
    std::shared_ptr<const TemplateAsset> ResolveTemplate(const Value& at, std::string_view name,
                                                         std::string_view rootType) override {
        TemplateLibrary::Entry& e = Entry(at, std::string(name));
        // Checking the named template now reports its mistakes with the load that names it and not
        // at the first copy made. It also fills rootTypes, which the test below reads.
        _library->Check(e);
        if (!rootType.empty()) {
            const TypeInfo* want = Registry::Instance().Find(rootType);
            if (!want) Fail(at, fmt::format("{} is not a registered component type", rootType));
            // The same type is accepted at once. For any other type a throwaway instance is made
            // and asked whether it counts as the wanted one, so a field that asks for a base type
            // takes a template with a derived component.
            bool found = false;
            for (const TypeInfo* t : e.rootTypes) {
                if (t == want) found = true;
                else if (t->create) found = want->isInstance(*t->create());
                if (found) break;
            }
            if (!found) Fail(at, fmt::format("template \"{}\" has no component {} on its root", name, rootType));
        }
        return _library->Asset(e);
    }

    // ---- Loading ----
    // Reads a scene file's objects into the plan.
    void ReadScene(const Value& doc, const std::string& file) {
        // This scope is remembered because Override looks objects up in it, so ReadScene has to
        // come first.
        Scope& scope = NewScope(file);
        _sceneScope = &scope;
        for (Node* root : ReadObjects(doc, scope)) _plan.roots.push_back(root);
    }
    // Puts a run's settings in place of the scene file's, after them: the last word on each field. Their
    // values are read, range-checked and bound when the plan is checked, as the file's are.
    void Override(const std::vector<SettingOverride>& overrides, const ParseLimits& limits) {
        for (const SettingOverride& o : overrides) {
            const std::string where = fmt::format("--set '{}'", o.text);
            auto fail = [&](const std::string& what) { throw OverrideError(fmt::format("{}: {}", where, what)); };
            // The object: an id of the file, else the one object of that name, then children by name.
            std::vector<std::string_view> path = Split(o.object);
            // An id wins over a name. Only the scene file's own objects are looked up here; those
            // inside a template copy are reached through the child names that follow.
            Node* node = nullptr;
            if (auto it = _sceneScope->ids.find(path.front()); it != _sceneScope->ids.end()) node = it->second;
            // One pass gathers the ids and names for the error's suggestions and, when no id
            // matched, looks for the object by name. A name that two objects share is refused,
            // since either could be meant.
            std::vector<std::string> known;
            for (const auto& [id, n] : _sceneScope->ids) {
                known.push_back(id);
                if (n->name != id) known.push_back(n->name);
                if (node || n->name != path.front()) continue;
                node = n;
                for (const auto& [other, m] : _sceneScope->ids)
                    if (m != n && m->name == n->name)
                        fail(fmt::format("more than one object is named \"{}\" (ids \"{}\", \"{}\"): name it by its id",
                                         n->name, id, other));
            }
            if (!node)
                fail(fmt::format("the scene has no object \"{}\"{}", path.front(), Closest(path.front(), known)));
            // The first segment is already resolved, so the walk starts at the second: for
            // "red/left" it looks for "left" among the children of "red".
            for (std::size_t i = 1; i < path.size(); ++i) {
                Node* child = nullptr;
                if (FindChild(*node, path[i], child) != Lookup::Found) {
                    std::vector<std::string> names;
                    for (const Node* c : node->children) names.push_back(c->name);
                    fail(fmt::format("\"{}\" has no one child \"{}\"{}", node->name, path[i], Closest(path[i], names)));
                }
                node = child;
            }
            const TypeInfo* type = Registry::Instance().Find(o.component);
            std::vector<std::string> components;
            for (const PlannedComponent& pc : node->components) components.push_back(pc.type->name);
            if (!type) {
                std::vector<std::string> all;
                for (const TypeInfo* t : Registry::Instance().All()) all.push_back(t->name);
                fail(fmt::format("\"{}\" is not a component type{}", o.component,
                                 Closest(o.component, components.empty() ? all : components)));
            }
            // When an object holds several components of the type, the first one is the target, as
            // it is for overrides in a file and for references.
            PlannedComponent* target = nullptr;
            for (PlannedComponent& pc : node->components)
                if (pc.type == type && !target) target = &pc;
            if (!target)
                fail(fmt::format("object \"{}\" has no component {}{}", node->id.empty() ? node->name : node->id,
                                 type->name, Closest(o.component, components)));
            const FieldInfo* field = type->FindField(o.field);
            if (!field) {
                std::vector<std::string> fields;
                for (const FieldInfo& f : type->fields) fields.push_back(f.name);
                fail(fmt::format("{} has no field \"{}\"{}", type->name, o.field,
                                 fields.empty() ? std::string(" (it has no settings)") : Closest(o.field, fields)));
            }
            // A deque keeps its elements in place as it grows, so the pointers that earlier
            // settings hold stay valid.
            Value& value = _overrideValues.emplace_back();
            try {
                // The value is tried as JSON first: 5 becomes a number, while Blue is no JSON and
                // is taken as the string "Blue". A number meant as text therefore needs its
                // quotes.
                value = ParseJson(o.value, limits);
            } catch (const ParseError&) {
                value = Value::String(o.value);  // Blue, @red/Team: what a shell leaves of "Blue"
                value.where = {1, 1};
            }
            // Read in a scope of their own (errors name the --set) that sees the file's ids.
            Scope& scope = NewScope(where);
            scope.override = true;
            // The ids are copied so that a value such as @red/Team resolves against the scene,
            // while the scope's name and flag send errors to the command line.
            scope.ids = _sceneScope->ids;
            target->Set({field, &value, &scope, node->id.empty() ? node->name : node->id});
        }
    }
    // Plans a copy of a template; returns its root.
    Node* ReadTemplate(TemplateLibrary::Entry& e) {
        // There is no enclosing object whose position an error could use, hence the null.
        Node* root = Expand(e, nullptr);
        _plan.roots.push_back(root);
        return root;
    }
    // Constructs every component off-scene, applies the settings and checks every reference.
    void Check() {
        // All components must exist before the first reference is tried, because a reference may
        // point to an object later in the file. Reading the values is also what fills the queue
        // that the second loop goes through.
        for (Node& n : _plan.nodes) ApplySettings(n);
        for (const Deferred& d : _plan.refs) Bind(d, false);
    }
    // Creates the checked plan under `parent` and binds the references to the new objects.
    void Create(Transform* parent) {
        try {
            // The whole tree is created before any reference is bound, for the same reason as in
            // Check. This second binding replaces the off-scene targets with the live ones.
            for (Node* root : _plan.roots) CreateTree(*root, parent);
            for (const Deferred& d : _plan.refs) Bind(d, true);
        } catch (...) {
            // Only a fault of the loader itself gets here, the plan having been checked: leave nothing behind.
            for (Node* root : _plan.roots)
                if (root->created) Destroy(root->created);
            throw;
        }
    }
    // Meant for a template, which has exactly one root. The result is null until Create has run.
    SceneObject* CreatedRoot() const { return _plan.roots.empty() ? nullptr : _plan.roots.front()->created; }

private:
    Scope* _sceneScope = nullptr;
    std::deque<Value> _overrideValues;  // the plan's settings point at them
    // Nodes and scopes sit in deques because nodes, settings and references hold plain pointers to
    // them, and reading goes on adding more while those are in use.
    struct Plan {
        std::deque<Node> nodes;
        std::deque<Scope> scopes;
        std::vector<Node*> roots;
        std::vector<Deferred> refs;
        std::vector<std::string> expanding;  // templates being expanded, outermost first
    };

    // Sets what errors name until the guard ends.
    class Context {
    public:
        // The new names are taken by value, so a caller may pass the loader's own _objectId: it is
        // copied before the initializers move the old one away. A nested Context replaces all four
        // names, it does not add to them.
        Context(Loader& l, Scope* scope, std::string objectId, std::string type = {}, std::string field = {})
            : _l(l), _scope(l._scope), _objectId(std::move(l._objectId)), _type(std::move(l._type)),
              _field(std::move(l._field)) {
            l._scope = scope;
            l._objectId = std::move(objectId);
            l._type = std::move(type);
            l._field = std::move(field);
        }
        // This also runs when an error passes through. By then Fail has built its text, so the
        // names in the message are still those of the inner step.
        ~Context() {
            _l._scope = _scope;
            _l._objectId = std::move(_objectId);
            _l._type = std::move(_type);
            _l._field = std::move(_field);
        }
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;

    private:
        Loader& _l;
        Scope* _scope;
        std::string _objectId, _type, _field;
    };

    Scope& NewScope(const std::string& file) {
        Scope& s = _plan.scopes.emplace_back();
        s.file = file;
        return s;
    }

    Node& NewNode(const Value& at) {
        // The count covers the whole plan, so a small file that repeats a large template is
        // stopped here while it is being expanded, before any component is constructed.
        if (_plan.nodes.size() >= _library->Limits().maxObjects)
            Fail(at, fmt::format("more than the limit of {} objects (templates included)", _library->Limits().maxObjects));
        return _plan.nodes.emplace_back();
    }

    TemplateLibrary::Entry& Entry(const Value& at, const std::string& name) {
        // The name is tested before Find makes a path of it.
        if (!ValidTemplateName(name))
            Fail(at, fmt::format("\"{}\" is not a template name (letters, digits, spaces, '_' and '-')", name));
        TemplateLibrary::Entry* e = nullptr;
        // Find throws for a bad link and also for a template that cannot be read or parsed. The
        // error is raised again at the place that uses the template, so the message gives both
        // positions.
        try {
            e = _library->Find(name);
        } catch (const LoadError& outside) {
            Fail(at, fmt::format("template \"{}\": {}", name, outside.what()));
        }
        if (!e) Fail(at, fmt::format("unknown template \"{}\" (no file {})", name, _library->MissingFile(name)));
        return *e;
    }

    // A fresh copy of a template's tree in the plan, with its own id scope.
    Node* Expand(TemplateLibrary::Entry& e, const Value* at) {
        // Guards against templates nested as objects. If A holds B and B holds A, the second A
        // finds "A, B" on the stack and the message reads "A -> B -> A". Templates named in a
        // field do not come this way; TemplateLibrary::Check handles those.
        if (std::find(_plan.expanding.begin(), _plan.expanding.end(), e.name) != _plan.expanding.end()) {
            std::string chain;
            for (const auto& n : _plan.expanding) chain += n + " -> ";
            Fail(at ? *at : e.doc, fmt::format("template \"{}\" contains itself ({}{})", e.name, chain, e.name));
        }
        _plan.expanding.push_back(e.name);
        Scope& scope = NewScope(e.file);
        std::vector<Node*> roots = ReadObjects(e.doc, scope);
        if (roots.size() != 1) {
            Context c(*this, &scope, "");
            Fail(e.doc, fmt::format("a template has exactly one root object (one without a parent), found {}",
                                    roots.size()));
        }
        _plan.expanding.pop_back();
        return roots.front();
    }

    static const Value* Member(const Value& obj, std::string_view key) { return obj.Find(key); }

    std::string String(const Value& v, const char* what) {
        if (!v.IsString()) Fail(v, fmt::format("expected {} as a string, found {}", what, v.KindName()));
        return v.text;
    }

    // Reads one file's objects in steps: all ids, then members and parents, then a test for parent
    // cycles, and last the links from parents to children. Returns the objects without a parent in
    // file order.
    std::vector<Node*> ReadObjects(const Value& doc, Scope& scope) {
        Context top(*this, &scope, "");
        if (!doc.IsObject()) Fail(doc, fmt::format("expected an object {{\"objects\": [...]}}, found {}", doc.KindName()));
        const Value* objects = nullptr;
        for (const auto& [key, value] : doc.members) {
            if (key == "objects")
                objects = &value;
            else
                Fail(value, fmt::format("unknown member \"{}\" (expected \"objects\")", key));
        }
        if (!objects) Fail(doc, "missing \"objects\": the list of objects");
        if (!objects->IsArray()) Fail(*objects, fmt::format("expected \"objects\" to be an array, found {}", objects->KindName()));

        // First every id, so that parents and instances may come in any order.
        std::vector<std::pair<const Value*, Node*>> entries;
        std::map<std::string, const Value*, std::less<>> firstAt;
        for (const Value& o : objects->items) {
            if (!o.IsObject()) Fail(o, fmt::format("expected an object, found {}", o.KindName()));
            const Value* idValue = Member(o, "id");
            if (!idValue) Fail(o, "object without \"id\"");
            const std::string id = String(*idValue, "the id");
            // '/' separates the segments of a reference and '@' starts one, so an id with a '/' in
            // it could never be referred to.
            if (id.empty() || id.find('/') != std::string::npos || id[0] == '@')
                Fail(*idValue, fmt::format("\"{}\" is not an id (not empty, no '/', not starting with '@')", id));
            if (auto it = firstAt.find(id); it != firstAt.end())
                Fail(*idValue, fmt::format("duplicate id \"{}\" (first at {}:{})", id, it->second->where.line,
                                           it->second->where.column));
            firstAt.emplace(id, idValue);
            Node* node = nullptr;
            // The copy is expanded at once, so its tree is complete when the overrides are read
            // below. A "template:" prefix is dropped: "template:Rope" and "Rope" name the same
            // file.
            if (const Value* t = Member(o, "template")) {
                Context c(*this, &scope, id, "", "template");
                std::string name = String(*t, "a template name");
                if (name.rfind("template:", 0) == 0) name = name.substr(9);
                node = Expand(Entry(*t, name), t);
            } else {
                node = &NewNode(o);
                // A plain object is called by its id unless a "name" follows; a template copy
                // keeps the name its own file gives the root.
                node->name = id;
            }
            // The root of a copy takes the id used in this file. The template's own scope still
            // lists it under its old id, so references inside the template go on working.
            node->id = id;
            scope.ids.emplace(id, node);
            entries.emplace_back(&o, node);
        }

        std::vector<Node*> roots;
        for (auto& [o, node] : entries) {
            Context c(*this, &scope, node->id);
            const bool instance = Member(*o, "template") != nullptr;
            // Members take effect in the order they are written, so overrides listed after
            // "components" can also reach the components added there.
            for (const auto& [key, value] : o->members) {
                if (key == "id" || key == "template") continue;
                if (key == "parent") {
                    const std::string pid = String(value, "the parent's id");
                    auto it = scope.ids.find(pid);
                    if (it == scope.ids.end()) {
                        Context f(*this, &scope, node->id, "", "parent");
                        Fail(value, fmt::format("unknown parent \"{}\" (no object with that id in this file)", pid));
                    }
                    if (it->second == node) {
                        Context f(*this, &scope, node->id, "", "parent");
                        Fail(value, "an object cannot be its own parent");
                    }
                    node->parent = it->second;
                } else if (key == "components") {
                    ReadComponents(value, *node, scope);
                } else if (key == "overrides" && instance) {
                    ReadOverrides(value, *node, scope);
                } else if (!ReadObjectSetting(key, value, *node)) {
                    Fail(value, fmt::format("unknown member \"{}\" (expected id, name, parent, active, position, "
                                            "rotation, scale, components{})",
                                            key, instance ? ", template, overrides" : ", or template"));
                }
            }
        }
        // Parent chains must end. Each object is walked over once: a walk stops at an object already known
        // to reach a root or to sit on a cycle, so a deep chain costs what it holds. The object named is
        // the first in the file that sits on a cycle.
        {
            std::unordered_map<const Node*, std::size_t> index;
            for (std::size_t i = 0; i < entries.size(); ++i) index.emplace(entries[i].second, i);
            auto parentOf = [&](std::size_t i) -> std::optional<std::size_t> {
                const Node* p = entries[i].second->parent;
                if (!p) return std::nullopt;
                auto it = index.find(p);
                return it == index.end() ? std::nullopt : std::optional<std::size_t>(it->second);
            };
            enum class Walk : std::uint8_t { New, Walking, Ends, Cycle };
            std::vector<Walk> state(entries.size(), Walk::New);
            std::vector<std::size_t> walked;
            std::size_t first = entries.size();
            // With a under b, b under c and c under b, the walk from a visits a, b, c and comes
            // back to b, which is still Walking. So b and c are marked Cycle, a is marked Ends,
            // and the error reads "b -> c -> b".
            for (std::size_t i = 0; i < entries.size(); ++i) {
                walked.clear();
                std::optional<std::size_t> at = i;
                while (at && state[*at] == Walk::New) {
                    state[*at] = Walk::Walking;
                    walked.push_back(*at);
                    at = parentOf(*at);
                }
                // Only meeting an object of this same walk means a new cycle. Objects from earlier
                // walks are already Ends or Cycle, and reaching one of them just stops the walk.
                if (at && state[*at] == Walk::Walking) {
                    std::size_t c = *at;
                    do {
                        state[c] = Walk::Cycle;
                        first = std::min(first, c);
                        c = *parentOf(c);
                    } while (c != *at);
                }
                for (std::size_t w : walked)
                    if (state[w] == Walk::Walking) state[w] = Walk::Ends;
            }
            if (first < entries.size()) {
                const auto& [o, node] = entries[first];
                std::string chain = node->id;
                for (const Node* p = node->parent;; p = p->parent) {
                    chain += " -> " + p->id;
                    if (p == node) break;
                }
                Context f(*this, &scope, node->id, "", "parent");
                Fail(*Member(*o, "parent"), fmt::format("parent cycle: {}", chain));
            }
        }
        // Children are linked only after the cycle test, because CreateTree follows these links
        // and needs a tree. In a template copy they come after the children the template brought
        // along.
        for (auto& [o, node] : entries) {
            if (node->parent)
                node->parent->children.push_back(node);
            else
                roots.push_back(node);
        }
        return roots;
    }

    // name, active, position, rotation, scale; false for any other key.
    bool ReadObjectSetting(const std::string& key, const Value& value, Node& node) {
        // Serves both an object's own members and overrides on a child; the object id for errors
        // is taken from the Context already open.
        Context f(*this, _scope, _objectId, "", key);
        if (key == "name") {
            node.name = String(value, "the name");
            // The parent's index may hold the old name, and a rename does not change the count of
            // children, so it has to be flagged.
            if (node.parent) node.parent->childIndexStale = true;
        }
        else if (key == "active") Codec<bool>::Read(value, node.active, *this);
        else if (key == "position") Codec<Vector3>::Read(value, node.position, *this);
        else if (key == "rotation") Codec<Quaternion>::Read(value, node.rotation, *this);
        else if (key == "scale") Codec<Vector3>::Read(value, node.scale, *this);
        else return false;
        return true;
    }

    void ReadComponents(const Value& list, Node& node, Scope& scope) {
        if (!list.IsArray()) {
            Context f(*this, &scope, node.id, "", "components");
            Fail(list, fmt::format("expected an array of components, found {}", list.KindName()));
        }
        // Each entry adds a component, even when the object already has one of that type; changing
        // an existing one is what overrides are for.
        for (const Value& c : list.items) {
            if (!c.IsObject()) Fail(c, fmt::format("expected a component {{\"type\": ...}}, found {}", c.KindName()));
            const Value* type = Member(c, "type");
            if (!type) Fail(c, "component without \"type\"");
            const std::string name = String(*type, "the component type");
            const TypeInfo* info = Registry::Instance().Find(name);
            if (!info) Fail(*type, fmt::format("unknown component type \"{}\"", name));
            if (info->type == std::type_index(typeid(Transform)))
                Fail(*type, "Transform is the object's own: set position, rotation and scale on the object");
            // The plan constructs each component before any object exists, so a type that cannot
            // be created alone is refused while reading.
            if (!info->create) Fail(*type, fmt::format("{} cannot be created from a file (no default constructor)", name));
            PlannedComponent& pc = node.components.emplace_back();
            pc.type = info;
            ReadFields(c, pc, scope, node.id, true);
        }
    }

    void ReadFields(const Value& obj, PlannedComponent& pc, Scope& scope, const std::string& objectId,
                    bool skipType) {
        // Only matches names to fields and stores pointers; a value of the wrong kind is found
        // later, in ApplySettings. `skipType` is for component entries, where "type" picks the
        // component and is no field.
        for (const auto& [key, value] : obj.members) {
            if (skipType && key == "type") continue;
            const FieldInfo* field = pc.type->FindField(key);
            if (!field) {
                Context f(*this, &scope, objectId, pc.type->name);
                std::string known;
                for (const auto& fi : pc.type->fields) known += (known.empty() ? "" : ", ") + fi.name;
                Fail(value, fmt::format("unknown field \"{}\" ({})", key,
                                        known.empty() ? "it has no settings" : "fields: " + known));
            }
            pc.Set({field, &value, &scope, objectId});
        }
    }

    // A node below `from` by a path of child names.
    Node* Child(Node* from, std::string_view name, const Value& at, std::string_view path) {
        // Both failing cases end in Fail, which does not return, so a caller always gets a node.
        Node* found = nullptr;
        switch (FindChild(*from, name, found)) {
            case Lookup::Found: return found;
            case Lookup::Several: Fail(at, fmt::format("\"{}\": more than one child is named \"{}\"", path, name));
            case Lookup::None: break;
        }
        Fail(at, fmt::format("\"{}\": \"{}\" has no child \"{}\"", path, from->name, name));
    }

    void ReadOverrides(const Value& overrides, Node& root, Scope& scope) {
        // Changes settings inside a template copy. The children written in this file are not
        // linked yet at this point, so a path can only reach what the template itself contains.
        Context c(*this, &scope, root.id, "", "overrides");
        if (!overrides.IsObject())
            Fail(overrides, fmt::format("expected an object of overrides by path, found {}", overrides.KindName()));
        for (const auto& [path, value] : overrides.members) {
            if (!value.IsObject()) Fail(value, fmt::format("expected an object of settings, found {}", value.KindName()));
            std::vector<std::string_view> segments = path.empty() ? std::vector<std::string_view>{} : Split(path);
            for (auto s : segments)
                if (s.empty()) Fail(value, fmt::format("\"{}\" is not a path of child names and a type", path));
            if (segments.empty()) Fail(value, "an empty path: name a component type or a child");
            // The last segment decides how the path is read. When it is a registered type,
            // "left/Team" means component Team of child "left" and "Team" one of the root;
            // otherwise "left/knot" names the child "knot". A child with the name of a type is
            // therefore taken as the type.
            const TypeInfo* type = Registry::Instance().Find(segments.back());
            Node* node = &root;
            // When a type ends the path, the walk stops one segment early: "left/Team" takes one
            // step, "left/knot" takes two.
            for (std::size_t i = 0; i + (type ? 1 : 0) < segments.size(); ++i)
                node = Child(node, segments[i], value, path);
            if (!type) {
                Context o(*this, &scope, root.id, "", "overrides \"" + path + "\"");
                for (const auto& [key, v] : value.members)
                    if (key == "components" || key == "parent" || !ReadObjectSetting(key, v, *node))
                        Fail(v, fmt::format("\"{}\" cannot be overridden on a child (name, active, position, "
                                            "rotation, scale)", key));
                continue;
            }
            PlannedComponent* target = nullptr;
            for (auto& pc : node->components)
                if (pc.type == type) {
                    target = &pc;
                    break;
                }
            if (!target) Fail(value, fmt::format("\"{}\": \"{}\" has no component {}", path, node->name, type->name));
            // The scope passed on is that of the file with the override, so an "@id" in it means
            // an object of this file and not one of the template.
            ReadFields(value, *target, scope, root.id, false);
        }
    }

    void ApplySettings(Node& n) {
        // A reference may ask for an object's Transform, so the check needs one to offer before
        // the object exists.
        n.scratchTransform = std::make_unique<Transform>();
        for (PlannedComponent& pc : n.components) {
            pc.instance = pc.type->create();
            for (const Setting& s : pc.settings) {
                // Each setting opens a Context of its own because the settings of one component
                // can come from different files, and an error must name the file where that value
                // stands.
                Context c(*this, s.scope, s.objectId, pc.type->name, s.field->name);
                s.field->read(*pc.instance, *s.value, *this, *s.field);
            }
        }
    }

    void Bind(const Deferred& d, bool live) {
        // Resolves one queued reference and hands the result to its bind function. It runs twice:
        // in Check against the off-scene instances, and in Create against the scene objects.
        Context c(*this, d.scope, d.objectId, d.type, d.field);
        std::string_view text = d.text;
        auto fail = [&](const std::string& what) { Fail(*d.at, fmt::format("\"{}\" {}", d.text, what)); };
        if (text.size() < 2 || text[0] != '@') fail("is not a reference (\"@id\", \"@id/Type\", \"@id/child/Type\")");
        const auto segments = Split(text.substr(1));
        for (auto s : segments)
            if (s.empty()) fail("is not a reference (\"@id\", \"@id/Type\", \"@id/child/Type\")");
        auto it = d.scope->ids.find(segments[0]);
        if (it == d.scope->ids.end()) fail("refers to no object (no such id in this file)");
        Node* node = it->second;
        ResolvedRef r;
        for (std::size_t i = 1; i < segments.size(); ++i) {
            // Only the last segment may be a type, and a type is tried before a child.
            // "@red/left/Team" goes to child "left" of "red" and asks for its Team, while "@red"
            // alone leaves the type name empty.
            if (i + 1 == segments.size())
                if (const TypeInfo* t = Registry::Instance().Find(segments[i])) {
                    r.typeName = t->name;
                    break;
                }
            Node* found = nullptr;
            const Lookup lookup = FindChild(*node, segments[i], found);
            if (lookup == Lookup::Several)
                fail(fmt::format("is ambiguous: \"{}\" has more than one child \"{}\"", node->name, segments[i]));
            if (lookup == Lookup::None) fail(fmt::format("has no child or component type \"{}\"", segments[i]));
            node = found;
        }
        // Both branches list the Transform first and then the planned components in file order, so
        // a reference that passed the check finds the matching component again.
        if (live) {
            r.object = node->created;
            for (const auto& comp : node->created->Components()) r.components.push_back(comp.get());
        } else {
            r.components.push_back(node->scratchTransform.get());
            for (auto& pc : node->components) r.components.push_back(pc.instance.get());
        }
        if (!r.typeName.empty()) {
            const TypeInfo* t = Registry::Instance().Find(r.typeName);
            // The first component that is an instance of the type is taken, so a reference to a
            // base type also finds a derived component.
            for (Component* comp : r.components)
                if (t->isInstance(*comp)) {
                    r.component = comp;
                    break;
                }
        }
        // The bind function answers with an empty string when it accepts the target, otherwise
        // with the reason, which is reported at the place of the reference.
        if (std::string err = d.bind(r); !err.empty()) fail(err);
    }

    // Depth first, each object before its children and children in file order; a walk of its own
    // rather than recursion, so that how deep a file nests is not bounded by the stack.
    void CreateTree(Node& root, Transform* rootParent) {
        std::vector<std::pair<Node*, Transform*>> pending{{&root, rootParent}};
        while (!pending.empty()) {
            auto [node, parent] = pending.back();
            pending.pop_back();
            Node& n = *node;
            SceneObject* o = SceneObject::Create(n.name, parent);
            n.created = o;
            Transform& t = o->GetTransform();
            // The pose and the active state are set before the components are added, so each
            // component joins an object that is already in place and, if so planned, already
            // inactive.
            t.SetLocalPositionAndRotation(n.position, n.rotation);
            t.SetLocalScale(n.scale);
            if (!n.active) o->SetActive(false);
            for (PlannedComponent& pc : n.components) pc.live = o->AddComponent(std::move(pc.instance));
            // What the check bound to this scratch Transform must be bound again before use, which
            // is why Create binds the references after building the trees.
            n.scratchTransform.reset();
            // The list is a stack and its last entry is taken first, so children are pushed in
            // reverse: for a, b the pushes are b, a, and a is created first.
            for (auto ch = n.children.rbegin(); ch != n.children.rend(); ++ch) pending.emplace_back(*ch, &t);
        }
    }

    std::shared_ptr<TemplateLibrary> _library;
    Plan _plan;
    Scope* _scope = nullptr;
    std::string _objectId, _type, _field;
};

void TemplateLibrary::Check(Entry& e) {
    // Templates can name each other in fields. If A names B and B names A, checking A starts a
    // check of B, which asks for A again and returns here at once.
    if (e.checked || e.checking) return;  // a template naming itself in a field is checked once
    e.checking = true;
    try {
        Loader l(shared_from_this());
        Node* root = l.ReadTemplate(e);
        // Filled before the settings are read, because a template that names itself in a field has
        // these types looked at while its own check is still running.
        e.rootTypes.clear();
        for (const auto& pc : root->components) e.rootTypes.push_back(pc.type);
        l.Check();
    } catch (...) {
        // Without this reset, a template that failed once would count as being checked for good,
        // and later calls would return as if nothing were wrong.
        e.checking = false;
        throw;
    }
    e.checking = false;
    e.checked = true;
}

SceneObject* FileTemplate::Build(Transform* parent) const {
    // Each copy has its own plan, made from the document already parsed. shared_from_this keeps
    // the library alive through the build and needs a library owned by a shared_ptr, as NewLibrary
    // makes it.
    Loader l(_library.shared_from_this());
    TemplateLibrary::Entry* e = _library.Find(Name());
    if (!e) throw LoadError(fmt::format("template \"{}\" has no file", Name()));
    l.ReadTemplate(*e);
    // Not merely a repeated test: it constructs the component instances that Create then moves
    // into the scene objects.
    l.Check();
    l.Create(parent);
    return l.CreatedRoot();
}

std::shared_ptr<TemplateLibrary> NewLibrary(const fs::path& assetsDir, const LoadLimits& limits) {
    // A new library for each load, so no parsed template is carried over from one load to the
    // next.
    return std::make_shared<TemplateLibrary>(assetsDir, limits);
}

void LoadScene(std::string_view text, const std::string& name, const fs::path& assetsDir, const LoadLimits& limits,
               bool create, const std::vector<SettingOverride>& overrides = {}) {
    // Declared before the Loader, whose settings point into this document, and so destroyed after
    // it.
    const Value doc = ParseFile(text, name, limits);
    Loader l(NewLibrary(assetsDir, limits));
    l.ReadScene(doc, name);
    l.Override(overrides, limits.parse);
    // Everything up to here works on the plan alone. With `create` false the function ends after
    // the check, without asking for an engine.
    l.Check();
    if (!create) return;
    Engine& e = Engine::Require();
    e.BeginBatch();
    try {
        l.Create(nullptr);
    } catch (...) {
        // The batch is closed on the failing path too, so that each BeginBatch gets its EndBatch.
        e.EndBatch();
        throw;
    }
    e.EndBatch();
}

}  // namespace

SettingOverride ParseSettingOverride(std::string_view text) {
    // The text is cut at the first '=', then at the last '/' before it, then at the first '.'
    // after that slash. "red/left/Team.name=a=b" gives object "red/left", component "Team", field
    // "name" and value "a=b".
    const std::size_t equals = text.find('=');
    const std::string_view target = text.substr(0, equals);
    const std::size_t slash = target.rfind('/');
    const std::size_t dot = slash == std::string_view::npos ? std::string_view::npos : target.find('.', slash);
    // Besides missing separators this refuses empty parts: no object before the slash, no
    // component before the dot, no field after it, or no value after the '='.
    if (equals == std::string_view::npos || slash == std::string_view::npos || dot == std::string_view::npos ||
        slash == 0 || dot == slash + 1 || dot + 1 == target.size() || equals + 1 == text.size())
        throw OverrideError(fmt::format("--set '{}': expected OBJECT/Component.field=VALUE", text));
    SettingOverride o{std::string(text), std::string(target.substr(0, slash)),
                      std::string(target.substr(slash + 1, dot - slash - 1)), std::string(target.substr(dot + 1)),
                      std::string(text.substr(equals + 1))};
    // Refuses paths such as "red//left", whose empty segment could not name a child.
    for (std::string_view segment : Split(o.object))
        if (segment.empty()) throw OverrideError(fmt::format("--set '{}': \"{}\" is not an object's path", text, o.object));
    return o;
}

void LoadSceneFile(const fs::path& file, const fs::path& assetsDir, const LoadLimits& limits,
                   const std::vector<SettingOverride>& overrides) {
    LoadScene(ReadText(file, limits), DisplayPath(file), assetsDir, limits, true, overrides);
}

void LoadSceneText(std::string_view text, const std::string& fileName, const fs::path& assetsDir,
                   const LoadLimits& limits) {
    // The text comes from the caller and `fileName` only labels its errors; templates are still
    // looked up in the assets folder.
    LoadScene(text, fileName, assetsDir, limits, true);
}

namespace {
// A file checked by its path is held to the rule the game reads it by, when it lies in the assets folder.
void CheckContained(const fs::path& file, const fs::path& assetsDir) {
    // The first comparison goes by the path as written. A file named under assets/ must also lie
    // there once links are followed, while one named elsewhere is accepted as it is.
    const fs::path rel =
        fs::absolute(file).lexically_normal().lexically_relative(fs::absolute(assetsDir).lexically_normal());
    const bool below = !rel.empty() && *rel.begin() != "..";
    if (below && !InsideAssets(file, assetsDir)) throw LoadError(LeadsOutside(file, assetsDir));
}
}  // namespace

void CheckSceneFile(const fs::path& file, const fs::path& assetsDir, const LoadLimits& limits,
                    const std::vector<SettingOverride>& overrides) {
    CheckContained(file, assetsDir);
    // Takes the same road as LoadSceneFile but stops after the check, so both report the same
    // errors for the same file.
    LoadScene(ReadText(file, limits), DisplayPath(file), assetsDir, limits, false, overrides);
}

void CheckTemplateFile(const fs::path& file, const fs::path& assetsDir, const LoadLimits& limits) {
    CheckContained(file, assetsDir);
    auto library = NewLibrary(assetsDir, limits);
    // The file is added under its own stem, "rope" for rope.json. A template that names itself
    // then finds this entry and not the file of that name in templates/.
    library->Check(library->Add(file.stem().string(), file));
}

std::shared_ptr<const TemplateAsset> LoadTemplate(std::string_view name, const fs::path& assetsDir,
                                                  const LoadLimits& limits) {
    auto library = NewLibrary(assetsDir, limits);
    const std::string n(name);
    // Has to come before Find, which makes a path of the name.
    if (!ValidTemplateName(n)) throw LoadError(fmt::format("\"{}\" is not a template name", n));
    TemplateLibrary::Entry* e = library->Find(n);
    if (!e) throw LoadError(fmt::format("unknown template \"{}\" (no file {})", n, library->MissingFile(n)));
    library->Check(*e);
    // The local library does not end here: the returned pointer shares ownership of it, with all
    // the templates it has parsed.
    return library->Asset(*e);
}

}  // namespace tf::engine::io
