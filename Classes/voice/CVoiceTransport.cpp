// The voice transport pool. The threads are made once in init() and never change, so
// picking one needs no lock of the pool's own. Any thread.
#include "voice/CVoiceTransport.h"

#include <cstdlib>

#include "engine/base/Worker.h"
#include "engine/net/CurlGlobal.h"

CVoiceTransport* CVoiceTransport::getInstance() {
    // Never destroyed. At exit the engine stops its workers, these among them, cancelling
    // the transfer in progress, so that a slow server cannot hold the process's end. That
    // stop is asked for here too, after libcurl is initialised, so that it runs before the
    // exit handlers of libcurl and its TLS library, which a transfer still running uses.
    static CVoiceTransport* instance = [] {
        auto pool = std::unique_ptr<CVoiceTransport>(new CVoiceTransport());
        if (!pool->init()) return static_cast<CVoiceTransport*>(nullptr);
        engine::network::ensureCurlGlobalInit();
        std::atexit(engine::Worker::stopAllForExit);
        return pool.release();
    }();
    return instance;
}

bool CVoiceTransport::init() {
    for (int i = 0; i < 2; ++i) m_threads.push_back(std::make_unique<CNetTransportThread>());
    return true;
}

bool CVoiceTransport::addAsyncTask(CNetTransport* task) {
    int best = -1;
    int bestCount = -1;
    for (size_t i = 0; i < m_threads.size(); ++i) {
        const int count = m_threads[i]->getTaskCount();
        if (count > bestCount) {
            bestCount = count;
            best = int(i);
        }
    }
    if (best < 0) return false;
    m_threads[size_t(best)]->addAsyncTask(task);
    return true;
}
