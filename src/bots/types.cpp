#include "bots/types.h"

#include "bots/bot.h"

namespace tf {

void RegisterBotTypes() {
    auto& r = io::Registry::Instance();
    r.Register<Bot>("Bot");
}

}  // namespace tf
