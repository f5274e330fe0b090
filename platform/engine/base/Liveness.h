// Whether an owner still exists, for work queued to the main thread on its behalf. The
// owner holds one Liveness and ends it (or destroys it) on the main thread; queued
// functions that find it ended do nothing. watch() may be called from any thread.
#pragma once

#include <functional>
#include <memory>

namespace engine {

class Liveness {
public:
    Liveness() : _token(std::make_shared<char>(0)) {}
    Liveness(const Liveness&) = delete;
    Liveness& operator=(const Liveness&) = delete;

    // A watcher for queued work; it expires when the owner ends. Any thread.
    std::weak_ptr<void> watch() const { return std::weak_ptr<void>(_token); }
    // Ends the owner early (before its members are torn down). Main thread.
    void end() { _token.reset(); }
    bool alive() const { return _token != nullptr; }

    // `fn` wrapped so that it runs only while the owner of `watcher` is alive. The check
    // and the run both happen on the main thread, where owners end.
    static std::function<void()> guard(std::weak_ptr<void> watcher, std::function<void()> fn) {
        return [watcher = std::move(watcher), fn = std::move(fn)] {
            if (!watcher.expired()) fn();
        };
    }

private:
    std::shared_ptr<char> _token;
};

}  // namespace engine
