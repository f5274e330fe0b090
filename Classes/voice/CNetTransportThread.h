// One transport thread: a first-in-first-out queue of transport tasks run one at a time
// in queue order, on an engine worker of one thread. The queue does not own its tasks.
// addAsyncTask, getTaskCount and waitForQuit may be called from any thread; the tasks run
// on the worker, which the engine stops at the process's end (cancelling a transfer).
#pragma once

#include <memory>
#include <mutex>

#include "engine/base/Worker.h"
#include "voice/CNetTransport.h"

class CNetTransportThread {
public:
    CNetTransportThread() = default;
    // waitForQuit().
    ~CNetTransportThread();
    CNetTransportThread(const CNetTransportThread&) = delete;
    CNetTransportThread& operator=(const CNetTransportThread&) = delete;

    // Creates the worker, once (its thread starts with the first task).
    void lazyInit();
    void addAsyncTask(CNetTransport* task);
    // Tasks queued plus the one running.
    int getTaskCount() const;
    // Lets the worker drain the queue, then end; returns when it has (at once when it
    // never started). A later task starts it afresh.
    void waitForQuit();

private:
    // The worker now, held so that it can be ended outside the lock.
    std::shared_ptr<engine::Worker> currentWorker() const;

    mutable std::mutex m_queueMutex;  // guards m_worker
    std::shared_ptr<engine::Worker> m_worker;
};
