// The JSON reader: any bytes either parse or fail with a located ParseError; what parses writes back to
// text that parses to the same value.
#include "platform/io/value.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tf::engine::io;
    Value v;
    try {
        v = ParseJson(tf::fuzz::Text(data, size));
    } catch (const ParseError& e) {
        if (e.where.line < 1 || e.where.column < 1) tf::fuzz::Broken("error without a location", e.what());
        return 0;
    }
    const std::string once = ToJson(v);
    Value again;
    try {
        again = ParseJson(once);
    } catch (const ParseError& e) {
        tf::fuzz::Broken("written text does not parse", once + "\n" + e.what());
    }
    if (ToJson(again) != once) tf::fuzz::Broken("round trip changed the value", once);
    return 0;
}
