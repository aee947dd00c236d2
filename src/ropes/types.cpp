#include "ropes/types.h"

#include "ropes/plug.h"
#include "ropes/rope.h"
#include "ropes/saw.h"

namespace tf {

void RegisterRopesTypes() {
    auto& r = io::Registry::Instance();
    r.Register<Rope>("Rope");
    r.Register<Plug>("Plug");
    r.Register<Saw>("Saw");
}

}  // namespace tf
