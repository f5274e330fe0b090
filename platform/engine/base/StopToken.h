// A cancellation flag shared by whoever may stop a piece of work and the work itself.
// Copies share one flag; a child also reads as stopped once its parent is. Plain data,
// owned by its copies. Any thread.
#pragma once

#include <atomic>
#include <memory>

namespace engine {

class StopToken {
public:
    StopToken() : _state(std::make_shared<State>()) {}

    // Stops this token, its copies and its children. Never undone.
    void requestStop() const { _state->stopped.store(true); }
    bool stopRequested() const {
        for (const State* s = _state.get(); s; s = s->parent.get())
            if (s->stopped.load()) return true;
        return false;
    }
    // A token of its own that also stops when this one does (a job's own cancel beside
    // its worker's stop).
    StopToken child() const { return StopToken(std::make_shared<State>(_state)); }

private:
    struct State {
        State() = default;
        explicit State(std::shared_ptr<const State> p) : parent(std::move(p)) {}
        std::atomic<bool> stopped{false};
        const std::shared_ptr<const State> parent;
    };
    explicit StopToken(std::shared_ptr<State> state) : _state(std::move(state)) {}
    std::shared_ptr<State> _state;
};

}  // namespace engine
