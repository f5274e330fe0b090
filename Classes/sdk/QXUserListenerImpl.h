// The router's login listener: turns the SDK's login answers into ORVEL_S2C_LOGIN events
// of its router, which outlives it. Owned by the proxy. Main thread.
#pragma once

#include "sdk/QXUserListener.h"

class OrvelMessage;

class QXUserListenerImpl : public QXUserListener {
public:
    explicit QXUserListenerImpl(OrvelMessage* router) : m_router(router) {}

    void onLoginSuccess(QXUser user, const char* extra) override;
    void onLoginFailed(const char* code, const char* message) override;
    void onLogout(const char* reason) override;

    // The user record as compact JSON, its seven members in a fixed order, all texts.
    static std::string userRecordJson(const QXUser& user);

private:
    OrvelMessage* m_router;
};
