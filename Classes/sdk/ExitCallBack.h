// The publisher SDK's answer to an exit request: show the game's own exit screen, or quit
// now. Implemented by the router's exit callback; called on the main thread.
#pragma once

class ExitCallBack {
public:
    virtual ~ExitCallBack() = default;
    virtual void onGameExit() = 0;
    virtual void onNo3rd() = 0;
};
