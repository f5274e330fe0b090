// Results handed from a worker to a poll the main thread runs on its own schedule: workers
// push, the poll takes them one at a time in the order pushed. Owned by the class that
// owns the poll. push: any thread; take and size: any thread, meant for the poll.
#pragma once

#include <deque>
#include <mutex>
#include <utility>

namespace engine {

template <typename T>
class Drain {
public:
    void push(T item) {
        std::lock_guard<std::mutex> lock(_mutex);
        _items.push_back(std::move(item));
    }
    // The oldest result, moved into `out`; false when there is none.
    bool take(T& out) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_items.empty()) return false;
        out = std::move(_items.front());
        _items.pop_front();
        return true;
    }
    size_t size() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _items.size();
    }

private:
    mutable std::mutex _mutex;  // guards _items
    std::deque<T> _items;
};

}  // namespace engine
