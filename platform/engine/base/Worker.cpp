// The worker. Its state is shared with its threads, so that threads left behind at the
// process's end never touch freed memory. The registry of live workers serves the stop at
// exit. Locks: the registry lock is taken before a worker's own, never the other way.
#include "engine/base/Worker.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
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
    // Waits until no job runs, up to `until`; true when none does. Caller holds `lock`.
    bool waitIdle(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until) {
        return idle.wait_until(lock, until, [this] { return running == 0 && jobs.empty(); });
    }
};

namespace {

std::mutex g_registryMutex;  // guards g_workers
std::set<Worker::State*> g_workers;

void stopAtExit() { Worker::stopAllForExit(); }

void enroll(Worker::State* state) {
    static const bool registered = std::atexit(stopAtExit) == 0;
    (void)registered;
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_workers.insert(state);
}

void withdraw(Worker::State* state) {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_workers.erase(state);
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
    enroll(_state.get());
}

Worker::~Worker() {
    stop();
    withdraw(_state.get());
}

bool Worker::post(Job job) {
    State& s = *_state;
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
                    Job refused = std::move(s.jobs.back());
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

bool Worker::stop() {
    State& s = *_state;
    s.stop.requestStop();
    std::deque<Job> dropped;
    std::vector<std::thread> threads;
    bool inTime;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.closed = true;
        s.ending = true;
        dropped.swap(s.jobs);
        s.wake.notify_all();
        inTime = s.waitIdle(lock, std::chrono::steady_clock::now() + kStopBound);
        threads = takeThreads(s);
    }
    dropped.clear();  // outside the lock: a job's captures may do anything when they go
    if (!inTime)
        engine::log("worker %s: a job still runs %lld ms after the stop, waiting for it", s.name.c_str(),
                    static_cast<long long>(kStopBound.count()));
    for (std::thread& t : threads) t.join();
    return inTime;
}

size_t Worker::load() const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->jobs.size() + _state->running;
}

const StopToken& Worker::stopToken() const { return _state->stop; }

void Worker::stopAllForExit() {
    std::vector<std::deque<Job>> dropped;  // let go once no lock is held
    std::unique_lock<std::mutex> registry(g_registryMutex);
    // Every job is told first, so that all of them wind down side by side.
    for (State* s : g_workers) {
        s->stop.requestStop();
        dropped.emplace_back();
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->closed = true;
            s->ending = true;
            dropped.back().swap(s->jobs);
        }
        s->wake.notify_all();
    }
    const auto until = std::chrono::steady_clock::now() + kStopBound;
    for (State* s : g_workers) {
        std::vector<std::thread> threads;
        bool inTime;
        {
            std::unique_lock<std::mutex> lock(s->mutex);
            inTime = s->waitIdle(lock, until);
            threads = takeThreads(*s);
        }
        for (std::thread& t : threads) {
            if (inTime) {
                t.join();
            } else {
                t.detach();  // holds its own share of the state
            }
        }
        if (!inTime) engine::log("worker %s: left running at the end of the process", s->name.c_str());
    }
    registry.unlock();
    dropped.clear();
}

}  // namespace engine
