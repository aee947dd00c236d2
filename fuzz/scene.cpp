// The scene and template loader: any text is either loaded (then played for a few frames) or refused with
// a LoadError; the same text as a template file is checked or refused alike.
#include <fstream>
#include <unistd.h>

#include "platform/io/loader.h"
#include "support.h"

namespace {
namespace fs = std::filesystem;
using namespace tf::engine;

// A scratch folder of this process for the template file, removed when the run ends.
struct Scratch {
    fs::path dir = fs::temp_directory_path() / ("tf_fuzz_scene_" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(dir / "templates"); }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const fs::path& TemplateFile() {
    static const Scratch scratch;
    static const fs::path file = scratch.dir / "templates" / "Fuzzed.json";
    return file;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tf::fuzz::Init();
    const std::string_view text = tf::fuzz::Text(data, size);
    {
        Engine e(tf::fuzz::QuietOptions());
        Engine::Scope scope(e);
        tf::fuzz::UseAssets(e);
        bool refused = false;
        e.SetBuildList({SceneEntry{"Fuzzed", [&] {
                                       try {
                                           io::LoadSceneText(text, "fuzzed.json", tf::fuzz::Assets());
                                       } catch (const io::LoadError&) {
                                           refused = true;
                                           throw;
                                       }
                                   }}});
        const bool loaded = e.LoadSceneNow(0);
        if (loaded == refused) tf::fuzz::Broken("a load neither succeeded nor failed with a LoadError", text);
        if (loaded) e.RunFrames(3);
        e.Quit();
    }
    {
        std::ofstream(TemplateFile(), std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
        Engine e(tf::fuzz::QuietOptions());
        Engine::Scope scope(e);
        tf::fuzz::UseAssets(e);
        try {
            io::CheckTemplateFile(TemplateFile(), tf::fuzz::Assets());
        } catch (const io::LoadError&) {
        }
    }
    return 0;
}
