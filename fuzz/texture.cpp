// Texture files: any bytes are either a PNG within the texture limit or an AssetError naming the file.
#include "platform/render/assets.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tf::engine;
    try {
        auto t = DecodeTexture(tf::fuzz::Text(data, size), "Fuzzed", "fuzzed.png");
        if (t->Width() < 1 || t->Height() < 1 || t->Width() > kMaxTextureSize || t->Height() > kMaxTextureSize)
            tf::fuzz::Broken("texture outside the size limit", "");
    } catch (const AssetError& e) {
        if (std::string_view(e.what()).rfind("fuzzed.png: ", 0) != 0)
            tf::fuzz::Broken("error not naming the file", e.what());
    }
    return 0;
}
