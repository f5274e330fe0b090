// Listeners and queued callbacks.
#include "im/Delivery.h"

#include <algorithm>

namespace gotyeapi {

void Delivery::addListener(GotyeDelegate& delegate) {
    if (std::find(_listeners.begin(), _listeners.end(), &delegate) == _listeners.end())
        _listeners.push_back(&delegate);
}

void Delivery::removeListener(GotyeDelegate& delegate) {
    _listeners.erase(std::remove(_listeners.begin(), _listeners.end(), &delegate), _listeners.end());
}

void Delivery::post(std::function<void(GotyeDelegate&)> each, std::function<void()> once) {
    _calls.push_back(Call{std::move(each), std::move(once)});
}

void Delivery::deliver() {
    if (_delivering) return;
    _delivering = true;
    // Calls posted by a callback run in this same pass, after those before them.
    while (!_calls.empty()) {
        Call call = std::move(_calls.front());
        _calls.pop_front();
        const std::vector<GotyeDelegate*> listeners = _listeners;
        for (GotyeDelegate* d : listeners)
            if (std::find(_listeners.begin(), _listeners.end(), d) != _listeners.end()) call.each(*d);
        if (call.once) call.once();
    }
    _delivering = false;
}

}  // namespace gotyeapi
