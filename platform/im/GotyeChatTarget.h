// A chat target of the IM SDK stand-in: a user (by chat name) or a room (by id). Plain
// copyable record; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "im/GotyeStatusCode.h"

namespace gotyeapi {

struct GotyeChatTarget {
    GotyeChatTargetType type = GotyeChatTargetTypeUser;
    int64_t id = 0;    // a room's id; 0 for users
    std::string name;  // a user's chat name; a room's id as text
    std::string info;  // a user's info text (the profile's description)

    bool operator==(const GotyeChatTarget& other) const {
        return type == other.type && id == other.id && name == other.name;
    }
};

}  // namespace gotyeapi
