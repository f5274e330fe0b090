// The transport thread on the engine's worker, which keeps the queue, runs its jobs one
// at a time on its one thread and hands each the stop token. No lock is held while a
// worker is ended or a task runs.
#include "voice/CNetTransportThread.h"

CNetTransportThread::~CNetTransportThread() { waitForQuit(); }

void CNetTransportThread::lazyInit() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (!m_worker) m_worker = std::make_shared<engine::Worker>("voice transport", 1);
}

void CNetTransportThread::addAsyncTask(CNetTransport* task) {
    if (!task) return;
    lazyInit();
    auto job = [task](const engine::StopToken& stop) {
        if (task->transportOrStop(stop))
            task->onTransportCompelte();
        else
            task->onTransportFail();
    };
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // A worker that is being ended refuses the task: a fresh one takes it.
    if (!m_worker->post(job)) {
        m_worker = std::make_shared<engine::Worker>("voice transport", 1);
        m_worker->post(job);
    }
}

int CNetTransportThread::getTaskCount() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_worker ? int(m_worker->load()) : 0;
}

std::shared_ptr<engine::Worker> CNetTransportThread::currentWorker() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_worker;
}

void CNetTransportThread::waitForQuit() {
    std::shared_ptr<engine::Worker> worker = currentWorker();
    if (!worker) return;
    worker->finish();
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_worker == worker) m_worker.reset();
}
