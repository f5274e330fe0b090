// Whether an owner still exists, for work queued to the main thread on its behalf. The
// owner holds one Liveness and ends it (or destroys it) on the main thread; queued
// functions that find it ended do nothing. watch() may be called from any thread while
// the owner exists.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace engine {

class Liveness {
public:
    Liveness() : _token(std::make_shared<std::atomic<bool>>(true)) {}
    ~Liveness() { end(); }
    Liveness(const Liveness&) = delete;
    Liveness& operator=(const Liveness&) = delete;

    // A watcher for queued work; it reads as gone once the owner ends. Any thread.
    std::weak_ptr<const std::atomic<bool>> watch() const { return _token; }
    // Ends the owner early, before its members are torn down. Main thread.
    void end() { _token->store(false); }
    bool alive() const { return _token->load(); }

    static bool alive(const std::weak_ptr<const std::atomic<bool>>& watcher) {
        auto token = watcher.lock();
        return token && token->load();
    }

    // `fn` wrapped so that it runs only while the owner of `watcher` is alive. The check
    // and the run both happen on the main thread, where owners end.
    static std::function<void()> guard(std::weak_ptr<const std::atomic<bool>> watcher,
                                       std::function<void()> fn) {
        return [watcher = std::move(watcher), fn = std::move(fn)] {
            if (alive(watcher)) fn();
        };
    }

private:
    const std::shared_ptr<std::atomic<bool>> _token;
};

}  // namespace engine
