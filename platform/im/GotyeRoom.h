// A room target built from its id. Plain record; any thread.
#pragma once

#include <string>

#include "im/GotyeChatTarget.h"

namespace gotyeapi {

struct GotyeRoom : GotyeChatTarget {
    GotyeRoom() { type = GotyeChatTargetTypeRoom; }
    explicit GotyeRoom(uint32_t roomId) {
        type = GotyeChatTargetTypeRoom;
        id = roomId;
        name = std::to_string(roomId);
    }
};

}  // namespace gotyeapi
