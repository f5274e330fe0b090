// The transport worker. The queue test, the quit test and the start of the sleep are made
// under the lock every producer signals under, so no wake-up is lost; no lock is held
// while a task runs.
#include "voice/CNetTransportThread.h"

CNetTransportThread::~CNetTransportThread() { waitForQuit(); }

void CNetTransportThread::lazyInit() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_tasks || m_thread.joinable()) return;
    m_bQuit = false;  // a thread that was asked to quit and ended starts afresh
    m_tasks = std::make_unique<std::deque<CNetTransport*>>();
    m_thread = std::thread(&CNetTransportThread::workThread, this);
}

void CNetTransportThread::addAsyncTask(CNetTransport* task) {
    if (!task) return;
    lazyInit();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_tasks->push_back(task);
        ++m_taskCount;
    }
    m_wakeCond.notify_one();
}

int CNetTransportThread::getTaskCount() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_taskCount;
}

void CNetTransportThread::waitForQuit() {
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_bQuit = true;
    }
    m_wakeCond.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void CNetTransportThread::workThread() {
    for (;;) {
        CNetTransport* task = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            m_wakeCond.wait(lock, [this] { return !m_tasks->empty() || m_bQuit; });
            if (m_tasks->empty()) break;  // quit asked and nothing left
            task = m_tasks->front();
            m_tasks->pop_front();
        }
        if (task->transport())
            task->onTransportCompelte();
        else
            task->onTransportFail();
        std::lock_guard<std::mutex> lock(m_queueMutex);
        --m_taskCount;
    }
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_tasks.reset();
}
