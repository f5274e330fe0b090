// A user target built from a chat name. Plain record; any thread.
#pragma once

#include "im/GotyeChatTarget.h"

namespace gotyeapi {

struct GotyeUser : GotyeChatTarget {
    GotyeUser() = default;
    explicit GotyeUser(const std::string& userName) { name = userName; }
};

}  // namespace gotyeapi
