// One worker thread with a first-in-first-out queue of transport tasks, run one at a time
// in queue order. The queue does not own its tasks. addAsyncTask, getTaskCount and
// waitForQuit may be called from any thread; the tasks run on the worker.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "voice/CNetTransport.h"

class CNetTransportThread {
public:
    CNetTransportThread() = default;
    ~CNetTransportThread();
    CNetTransportThread(const CNetTransportThread&) = delete;
    CNetTransportThread& operator=(const CNetTransportThread&) = delete;

    // Creates the queue and starts the worker, once.
    void lazyInit();
    void addAsyncTask(CNetTransport* task);
    // Tasks queued plus the one running.
    int getTaskCount() const;
    // Lets the worker drain the queue, then end; returns when it has (at once when it
    // never started).
    void waitForQuit();

private:
    void workThread();

    std::thread m_thread;
    std::unique_ptr<std::deque<CNetTransport*>> m_tasks;  // guarded by m_queueMutex
    mutable std::mutex m_queueMutex;                      // guards m_tasks, m_taskCount, m_bQuit
    std::condition_variable m_wakeCond;
    bool m_bQuit = false;
    int m_taskCount = 0;
};
