// What the publisher SDK reports about the player's login, as the native side receives
// it. Implemented by the router's listener; called on the main thread.
#pragma once

#include "sdk/QXUser.h"

class QXUserListener {
public:
    virtual ~QXUserListener() = default;
    virtual void onLoginSuccess(QXUser user, const char* extra) = 0;
    virtual void onLoginFailed(const char* code, const char* message) = 0;
    virtual void onLogout(const char* reason) = 0;
};
