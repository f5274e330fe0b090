// The worker. Its state is shared with its threads. The registry of live workers serves
// the stop at exit, which tells every job at once before it joins any. Locks: the registry
// lock is never held with a worker's own.
#include "engine/base/Worker.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/base/Log.h"

namespace engine {

struct Worker::State {
    State(std::string n, unsigned t) : name(std::move(n)), threadCount(std::max(1u, t)) {}

    const std::string name;
    const unsigned threadCount;
    const StopToken stop;

    mutable std::mutex mutex;  // guards jobs, running, closed, ending, threads
    std::condition_variable wake;   // a job queued, or the end
    std::condition_variable idle;   // a job ended
    std::deque<Job> jobs;
    size_t running = 0;
    bool closed = false;  // no more posts
    bool ending = false;  // threads leave once the queue is empty
    std::vector<std::thread> threads;

    void run();
    // Sets the stop token and refuses further posts; the jobs not started are handed back
    // for the caller to let go of outside the lock.
    std::deque<Job> close();
    // Joins the threads, saying so in the log when their jobs have not ended by `until`.
    // True when they had.
    bool joinBy(std::chrono::steady_clock::time_point until);
};

namespace {

// Never destroyed: a worker that is itself a static (or owned by one) withdraws from the
// registry during static destruction, in whatever order the objects of the process go.
struct Registry {
    std::mutex mutex;  // guards workers
    std::map<Worker::State*, std::weak_ptr<Worker::State>> workers;
};
Registry& registry() {
    static Registry* const instance = new Registry();
    return *instance;
}

void stopAtExit() { Worker::stopAllForExit(); }

void enroll(const std::shared_ptr<Worker::State>& state) {
    static const bool registered = std::atexit(stopAtExit) == 0;
    (void)registered;
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().workers[state.get()] = state;
}

void withdraw(Worker::State* state) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().workers.erase(state);
}

// Takes the threads out of the state, so that only one caller joins them.
std::vector<std::thread> takeThreads(Worker::State& state) {
    std::vector<std::thread> threads;
    threads.swap(state.threads);
    return threads;
}

}  // namespace

void Worker::State::run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return !jobs.empty() || ending; });
        if (jobs.empty()) return;  // ending, and nothing left
        Job job = std::move(jobs.front());
        jobs.pop_front();
        ++running;
        lock.unlock();
        job(stop);
        job = nullptr;  // what it holds goes before the job counts as ended
        lock.lock();
        --running;
        idle.notify_all();
    }
}

Worker::Worker(std::string name, unsigned threads)
    : _state(std::make_shared<State>(std::move(name), threads)) {
    enroll(_state);
}

Worker::~Worker() {
    stop();
    withdraw(_state.get());
}

bool Worker::post(Job job) {
    State& s = *_state;
    Job refused;  // let go of outside the lock
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.closed) return false;
        s.jobs.push_back(std::move(job));
        // One more thread while the queue holds more than the idle ones can take.
        const size_t busy = s.running + s.jobs.size();
        if (s.threads.size() < s.threadCount && busy > s.threads.size()) {
            std::shared_ptr<State> shared = _state;
            try {
                s.threads.emplace_back([shared] { shared->run(); });
            } catch (const std::system_error&) {
                // The threads there take the job; with none, it can not run.
                if (s.threads.empty()) {
                    refused = std::move(s.jobs.back());
                    s.jobs.pop_back();
                    engine::log("worker %s: can not start a thread", s.name.c_str());
                    return false;
                }
            }
        }
    }
    s.wake.notify_one();
    return true;
}

void Worker::finish() {
    State& s = *_state;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.closed = true;
        s.ending = true;
        threads = takeThreads(s);
    }
    s.wake.notify_all();
    for (std::thread& t : threads) t.join();
}

std::deque<Worker::Job> Worker::State::close() {
    stop.requestStop();
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        ending = true;
        dropped.swap(jobs);
    }
    wake.notify_all();
    return dropped;
}

bool Worker::State::joinBy(std::chrono::steady_clock::time_point until) {
    std::vector<std::thread> taken;
    bool inTime;
    {
        std::unique_lock<std::mutex> lock(mutex);
        inTime = idle.wait_until(lock, until, [this] { return running == 0 && jobs.empty(); });
        taken = takeThreads(*this);
    }
    // Joined even so: a running job may use its owner's data.
    if (!inTime) engine::log("worker %s: a job still runs after the stop, waiting for it", name.c_str());
    for (std::thread& t : taken) t.join();
    return inTime;
}

bool Worker::stop() {
    _state->close().clear();  // a dropped job's captures may do anything as they go: no lock held
    return _state->joinBy(std::chrono::steady_clock::now() + kStopBound);
}

size_t Worker::load() const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->jobs.size() + _state->running;
}

const StopToken& Worker::stopToken() const { return _state->stop; }

void Worker::stopAllForExit() {
    // Copied out, so that no lock is held while jobs end: a job may make or drop a worker.
    std::vector<std::shared_ptr<State>> workers;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        for (auto& entry : registry().workers)
            if (auto state = entry.second.lock()) workers.push_back(std::move(state));
    }
    // Every job is told first, so that all of them wind down side by side.
    for (const auto& s : workers) s->close().clear();
    const auto until = std::chrono::steady_clock::now() + kStopBound;
    for (const auto& s : workers) s->joinBy(until);
}

}  // namespace engine
