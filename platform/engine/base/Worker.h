// The engine's one worker: a few threads (started by the first job) taking jobs from one
// queue, first in first out. Each job gets the worker's stop token, which a stop sets so
// that a job blocked in a transfer gives up at once. Results go back through
// Scheduler::performFunctionInMainThread with the owner's Liveness, or a Drain its poll
// reads. Owned by one class (a member or std::unique_ptr); its calls come from the
// owner's thread (never from one of its own jobs), the jobs run on the worker's threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "engine/base/StopToken.h"

namespace engine {

class Worker {
public:
    using Job = std::function<void(const StopToken& stop)>;

    // How long stop() waits for jobs to notice the stop before it says so in the log.
    static constexpr std::chrono::milliseconds kStopBound{500};

    // `name` is for the log; `threads` at least 1. No thread starts before the first job.
    explicit Worker(std::string name, unsigned threads = 1);
    // stop().
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Queues `job`; false (and `job` dropped) once the worker is finishing or stopped.
    bool post(Job job);
    // Runs every job queued, then ends the threads. Later posts are refused.
    void finish();
    // Sets the stop token, drops the jobs not started and joins the threads. True when the
    // running jobs ended within kStopBound; otherwise a log line names the worker, and the
    // wait goes on, since a running job may use its owner's data.
    bool stop();
    // Jobs queued plus jobs running.
    size_t load() const;
    const StopToken& stopToken() const;

    // Stops every worker of the process, at its end: every job is told to stop first, so
    // that all wind down side by side, then each worker is joined as stop() does. Runs by
    // itself at exit(); the host may call it earlier.
    static void stopAllForExit();

    struct State;  // shared with the threads

private:
    std::shared_ptr<State> _state;
};

}  // namespace engine
