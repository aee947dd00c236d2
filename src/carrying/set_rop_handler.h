#pragma once
#include <vector>

#include "platform/game_api.h"

namespace tf {

class RopeHandler;
class SetRopeTrigger;

// Coordinates a building's sockets: registers itself with each at creation, and when the player starts
// a pull-out at one socket, cancels what the others were doing for that carrier.
class SetRopHandler : public Component {
public:
    const std::vector<Ref<SetRopeTrigger>>& SetRopeTriggers() const { return _setRopeTriggers; }

    // Marks every other socket that is not attaching as attaching.
    void Pick(SetRopeTrigger* setRopeTrigger);
    // Clears the attaching mark of every socket.
    void UnPick();
    // Tells every other socket, in list order, to cancel its pull-out and attach delay for `ropeHandler`.
    void UnTakeExcept(SetRopeTrigger* setRopeTrigger, RopeHandler* ropeHandler);

    static void Describe(io::TypeBuilder<SetRopHandler>& t);

protected:
    // At creation: registers with every listed socket, active or not.
    void Awake() override;

private:
    std::vector<Ref<SetRopeTrigger>> _setRopeTriggers;
};

}  // namespace tf
