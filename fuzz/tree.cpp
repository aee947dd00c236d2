// Behaviour-tree files: any text is either a checked tree or a TreeError naming where it is wrong.
#include "platform/ai/tree.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tf::fuzz::Init();
    try {
        tf::engine::ParseTree(tf::fuzz::Text(data, size), "fuzzed.json", "Fuzzed");
    } catch (const tf::engine::TreeError& e) {
        if (std::string_view(e.what()).find("fuzzed.json") == std::string_view::npos)
            tf::fuzz::Broken("error without the file", e.what());
    }
    return 0;
}
