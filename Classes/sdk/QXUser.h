// The publisher SDK's user record as the native side keeps it: seven texts, copied from
// the Java record. Plain value; any thread.
#pragma once

#include <string>

struct QXUser {
    std::string userId;
    std::string userName;
    std::string token;  // a secret: never logged
    std::string channelId;
    std::string productCode;
    std::string channelUserId;
    std::string channelLabel;
};
