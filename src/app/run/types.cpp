/*
 * Gathers the registration of component types into one call, so that a front end can make the
 * whole set known to the registry before it reads scenes or settings.
 */
#include "app/run/types.h"

#include "app/run/scenes.h"
#include "bots/types.h"
#include "carrying/types.h"
#include "feedback/tutorial_types.h"
#include "feedback/types.h"
#include "hazards/types.h"
#include "levels/types.h"
#include "match/types.h"
#include "platform/ai/types.h"
#include "platform/audio/types.h"
#include "platform/io/registry.h"
#include "platform/motion/types.h"
#include "platform/nav/types.h"
#include "platform/physics/types.h"
#include "platform/render/types.h"
#include "platform/rope/types.h"
#include "platform/ui/types.h"
#include "player/types.h"
#include "presentation/indicator_types.h"
#include "presentation/types.h"
#include "ropes/pickup_types.h"
#include "ropes/types.h"

namespace tf::app {

// Nothing here remembers an earlier call, and both the check of settings and the start of a run
// come through here, so each registrar in the list must bear being called again in the same
// process. A new family of components needs its own line here before scene files can name it.
void RegisterAllTypes() {
    engine::io::RegisterCoreTypes();
    engine::RegisterPhysicsTypes();
    engine::RegisterRopeTypes();
    engine::RegisterNavTypes();
    engine::RegisterRenderTypes();
    engine::RegisterUiTypes();
    engine::RegisterMotionTypes();
    engine::RegisterAudioTypes();
    engine::RegisterAiTypes();
    RegisterRopesTypes();
    RegisterRopeAidTypes();
    RegisterFeedbackTypes();
    RegisterPresentationTypes();
    RegisterMatchTypes();
    RegisterCarryingTypes();
    RegisterPlayerTypes();
    RegisterBotTypes();
    RegisterLevelsTypes();
    RegisterIndicatorTypes();
    RegisterHazardTypes();
    RegisterTutorialTypes();
    RegisterAppTypes();
}

}  // namespace tf::app
