#pragma once
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tf::app {

struct CheckOptions {
    std::vector<std::string> paths;        // files or folders; none: all of `assets`
    std::filesystem::path assets;          // where templates are found for files outside an assets tree
};

// Checks every scene, template, material, behaviour tree and build list named (folders: their .json
// files, sorted), printing "ok <path>" or the error for each. Returns 0 only when every file is valid.
// A file's kind follows its folder: scenes/build.json is the build list, templates/ holds templates,
// materials/ materials, trees/ behaviour trees, anything else is a scene; folder walks skip inputs/
// (recorded input, read by the runner). Templates, materials, textures and trees are looked up in the
// assets tree the file lies in.
int RunCheck(const CheckOptions& options, std::ostream& out);
// The same with the findings on `err`; a file named under inputs/ is checked as recorded input, and a
// file that starts with a UTF-8 byte-order mark is refused as such.
int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err);


}  // namespace tf::app
