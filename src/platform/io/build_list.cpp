/*
 * Turns the scene list of an assets folder into entries that can build their scenes later. The
 * JSON is checked from the outside in: the document's shape first, then for each scene its
 * members, its name and its file, and the first problem found throws a LoadError. No scene file is
 * opened here; its presence and its place are tested, so a mistake inside one shows only when its
 * entry is run. Each entry carries a closure that tests the place again and hands the path to
 * LoadSceneFile.
 */
#include "platform/io/build_list.h"

#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>

namespace tf::engine::io {
namespace fs = std::filesystem;

std::vector<SceneEntry> LoadBuildList(const fs::path& assetsDir, const LoadLimits& limits) {
    const fs::path scenesDir = assetsDir / "scenes";
    const fs::path listFile = scenesDir / "build.json";
    const std::string shown = DisplayPath(listFile);
    std::error_code ec;
    if (!fs::is_regular_file(listFile, ec)) throw LoadError(fmt::format("{}: no such file", shown));
    std::ifstream in(listFile, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    // A stream that could not be opened is in a failed state without having met the end, so it is
    // reported here and does not reach the parser as an empty text.
    if (!in && !in.eof()) throw LoadError(fmt::format("{}: cannot be read", shown));
    Value doc;
    try {
        doc = ParseJson(ss.str(), limits.parse);
    } catch (const ParseError& e) {
        throw LoadError(fmt::format("{}:{}:{}: {}", shown, e.where.line, e.where.column, e.what()));
    }
    // It throws on each call, so the code after a failed test may dereference what the test asked
    // for.
    auto fail = [&](const Value& at, const std::string& what) {
        throw LoadError(fmt::format("{}:{}:{}: {}", shown, at.where.line, at.where.column, what));
    };
    if (!doc.IsObject()) fail(doc, fmt::format("expected an object {{\"scenes\": [...]}}, found {}", doc.KindName()));
    const Value* scenes = nullptr;
    for (const auto& [key, value] : doc.members) {
        if (key != "scenes") fail(value, fmt::format("unknown member \"{}\" (expected \"scenes\")", key));
        scenes = &value;
    }
    if (!scenes || !scenes->IsArray()) fail(scenes ? *scenes : doc, "expected \"scenes\": an array of {\"name\", \"file\"}");
    if (scenes->items.empty()) fail(*scenes, "the build list has no scenes");

    std::vector<SceneEntry> out;
    std::set<std::string> names;
    for (const Value& s : scenes->items) {
        if (!s.IsObject()) fail(s, fmt::format("expected a scene {{\"name\", \"file\"}}, found {}", s.KindName()));
        const Value* name = s.Find("name");
        const Value* file = s.Find("file");
        for (const auto& [key, value] : s.members)
            if (key != "name" && key != "file") fail(value, fmt::format("unknown member \"{}\" (expected name, file)", key));
        if (!name || !name->IsString() || name->text.empty()) fail(name ? *name : s, "expected \"name\": a non-empty string");
        if (!names.insert(name->text).second) fail(*name, fmt::format("duplicate scene name \"{}\"", name->text));
        if (!file || !file->IsString() || file->text.empty())
            fail(file ? *file : s, fmt::format("scene \"{}\" has no \"file\"", name->text));
        // Normalizing first makes the test for a leading ".." enough: "a/../demo.json" becomes
        // "demo.json" and passes, while "a/../../x.json" becomes "../x.json" and is refused.
        const fs::path rel = fs::path(file->text).lexically_normal();
        // Files stay inside assets/scenes: no absolute paths, no way up.
        if (rel.is_absolute() || rel.has_root_name() || rel.empty() || *rel.begin() == ".." ||
            rel.extension() != ".json")
            fail(*file, fmt::format("scene \"{}\": \"{}\" is not a .json file inside {}", name->text, file->text,
                                    DisplayPath(scenesDir)));
        const fs::path path = scenesDir / rel;
        if (!fs::is_regular_file(path, ec))
            fail(*file, fmt::format("scene \"{}\": no such file {}", name->text, DisplayPath(path)));
        // The test above looked at the text of the path; this one resolves links, which is why the
        // file has to exist by now.
        if (!InsideAssets(path, assetsDir))
            fail(*file, fmt::format("scene \"{}\": \"{}\" leads outside {} (through a link)", name->text,
                                    file->text, DisplayPath(assetsDir)));
        // Checked again when the scene loads: a link may have changed since the list was read.
        out.push_back(SceneEntry{name->text, [path, assetsDir, limits] {
                                     // The closure runs after this function has returned, so it
                                     // holds its own copies of the path, the folder and the
                                     // limits.
                                     if (!InsideAssets(path, assetsDir))
                                         throw LoadError(LeadsOutside(path, assetsDir));
                                     LoadSceneFile(path, assetsDir, limits);
                                 }});
    }
    return out;
}

}  // namespace tf::engine::io
