#pragma once
// Scene and template files.
//
// A file is a JSON object (comments allowed) with one member, "objects": a list of objects.
//
//   {"objects": [
//     {"id": "base", "name": "Base", "position": [0, 0, 0], "rotation": [0, 90, 0], "scale": [1, 1, 1],
//      "active": true,
//      "components": [{"type": "Building", "_initialTeam": "@blue/Team", "_spawn": "template:Bot"}]},
//     {"id": "flag", "parent": "base", "components": [...]},
//
//     // An instance of assets/templates/Rope.json. Its own members replace the template root's name,
//     // pose and activity and attach it to a parent; "components" adds components to the root;
//     // "overrides" changes what the template holds, keyed by a path of child names:
//     //   "Type"              a field of the root's first component of that type,
//     //   "Child/Sub/Type"    a field of a component of a child (children matched by name),
//     //   "Child/Sub"         the child's "name", "active", "position", "rotation" or "scale".
//     // A last segment that is a registered component type names a component, anything else a child.
//     {"id": "r1", "template": "Rope", "parent": "base", "position": [2, 0, 0],
//      "overrides": {"SimulatedRope": {"_restLength": 4}, "End/Anchor": {"_target": "@flag"},
//                    "End": {"active": false}}}
//   ]}
//
// `id` is required and unique in its file; `name` defaults to the id (for an instance, to the template
// root's name); `parent` is the id of another object of the file. Settings are the components' own field
// names, read by the codecs of the registry. References are resolved after every object exists:
//   "@id"                 the object (or, for a component field, its first component of that type),
//   "@id/Type"            the object's first component of the registered type,
//   "@id/child/.../Type"  inside a template instance (children by name), "@id/child" its object.
// Ids are scoped by file: references written in a template point inside each copy of it; references
// written in an instance's overrides are ids of the file that holds the instance.
// A template file has the same form with exactly one root object; "template:Name" and "template": "Name"
// name assets/templates/Name.json (names of letters, digits, spaces, '_' and '-' only).
//
// Loading is all-or-nothing: the whole file, its templates and every reference are checked, with
// components constructed off-scene, before the first object enters the scene. Errors read
//   <file>:<line>:<column>: object "<id>", <Type>.<field>: <what was expected>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/io/value.h"

namespace tf::engine::io {

// A file that cannot be loaded; the message is complete (file, line:column, object, field, what).
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A setting of a scene that one run changes without copying the file (the runner's `--set`), checked as the
// file's own settings are: "OBJECT/Component.field=VALUE", OBJECT an id of the scene file or the name of
// one of its objects, with "/Child" segments below it (children by name, as in overrides); VALUE is JSON,
// and a text that is not JSON stands for a string (Blue, @red/Team).
struct SettingOverride {
    std::string text;  // as given, for messages
    std::string object;
    std::string component;
    std::string field;
    std::string value;
};

// An override that does not fit the scene (an unknown object, component or field, a value of the wrong type
// or out of range): the message names it and the closest names there are.
class OverrideError : public LoadError {
public:
    using LoadError::LoadError;
};

// Throws OverrideError when `text` is not OBJECT/Component.field=VALUE.
SettingOverride ParseSettingOverride(std::string_view text);

struct LoadLimits {
    ParseLimits parse;
    std::size_t maxObjects = 100000;  // per load, templates expanded
};

// The path as errors print it: relative to the working directory when it lies below it.
std::string DisplayPath(const std::filesystem::path& path);

// True when `file`, every link followed, lies inside `assetsDir` (also resolved). Every file read from
// the assets folder (scenes, templates, materials, textures, trees) is held to it: a link may point
// elsewhere in the folder, never out of it.
bool InsideAssets(const std::filesystem::path& file, const std::filesystem::path& assetsDir);
// "<file>: leads outside <assetsDir> (through a link)".
std::string LeadsOutside(const std::filesystem::path& file, const std::filesystem::path& assetsDir);

// Loads a scene file as roots of the active scene (woken when the engine's outermost load batch closes).
// Throws LoadError and creates nothing when anything is wrong. Needs a current engine.
void LoadSceneFile(const std::filesystem::path& file, const std::filesystem::path& assetsDir,
                   const LoadLimits& limits = {}, const std::vector<SettingOverride>& overrides = {});
// The same from text; `fileName` is what errors name.
void LoadSceneText(std::string_view text, const std::string& fileName, const std::filesystem::path& assetsDir,
                   const LoadLimits& limits = {});

// Checks a scene file or a template file completely without creating anything in a scene.
void CheckSceneFile(const std::filesystem::path& file, const std::filesystem::path& assetsDir,
                    const LoadLimits& limits = {}, const std::vector<SettingOverride>& overrides = {});
void CheckTemplateFile(const std::filesystem::path& file, const std::filesystem::path& assetsDir,
                       const LoadLimits& limits = {});

// The checked template assets/templates/<name>.json, ready for Instantiate.
std::shared_ptr<const TemplateAsset> LoadTemplate(std::string_view name, const std::filesystem::path& assetsDir,
                                                  const LoadLimits& limits = {});

}  // namespace tf::engine::io
