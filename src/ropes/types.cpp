/*
 * Fills the shared component registry with the rope types, pairing each class with the string name
 * it is registered under.
 */
#include "ropes/types.h"

#include "ropes/energy_ball.h"
#include "ropes/plug.h"
#include "ropes/rope.h"
#include "ropes/saw.h"

namespace tf {

void RegisterRopesTypes() {
    auto& r = io::Registry::Instance();
    r.Register<Rope>("Rope");
    r.Register<Plug>("Plug");
    r.Register<Saw>("Saw");
    r.Register<Hadouken>("Hadouken");
    r.Register<Ryu>("Ryu");
    r.Register<HadoukenGenerator>("HadoukenGenerator");
}

}  // namespace tf
