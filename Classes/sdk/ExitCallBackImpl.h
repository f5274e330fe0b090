// The router's exit callback: the game's own exit screen becomes ORVEL_S2C_EXIT of its
// router (which outlives it); "quit now" keeps what the game holds, then ends the process
// with status 0. Owned by the proxy. Main thread.
#pragma once

#include "sdk/ExitCallBack.h"

class OrvelMessage;

class ExitCallBackImpl : public ExitCallBack {
public:
    explicit ExitCallBackImpl(OrvelMessage* router) : m_router(router) {}

    void onGameExit() override;
    void onNo3rd() override;

private:
    OrvelMessage* m_router;
};
