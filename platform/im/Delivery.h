// The IM SDK stand-in's listeners and the callbacks queued for them. Every part of the
// SDK posts here; GotyeAPI::mainLoop() delivers, outside libstrophe, so a delegate may make
// any request (even logout) from inside its callback. Owned by GotyeAPI. Main thread.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "im/GotyeDelegate.h"

namespace gotyeapi {

class Delivery {
public:
    void addListener(GotyeDelegate& delegate);
    void removeListener(GotyeDelegate& delegate);

    // Queues a callback: `each` runs for every listener, then `once` runs once.
    void post(std::function<void(GotyeDelegate&)> each, std::function<void()> once = nullptr);
    // Runs the queued calls, and those they post, in order.
    void deliver();

private:
    struct Call {
        std::function<void(GotyeDelegate&)> each;
        std::function<void()> once;
    };
    std::vector<GotyeDelegate*> _listeners;
    std::deque<Call> _calls;
    bool _delivering = false;
};

}  // namespace gotyeapi
