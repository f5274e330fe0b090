// The process-wide pool of voice transport threads. Every task goes to the busiest thread
// (the first on a tie), so in practice all voice transfers run on the first thread, one
// after another in submission order. Created on first use, lives for the process; any thread.
#pragma once

#include <memory>
#include <vector>

#include "voice/CNetTransportThread.h"

class CVoiceTransport {
public:
    static CVoiceTransport* getInstance();

    bool init();
    // False only when the pool has no thread.
    bool addAsyncTask(CNetTransport* task);
    const std::vector<std::unique_ptr<CNetTransportThread>>& threads() const { return m_threads; }

private:
    CVoiceTransport() = default;
    std::vector<std::unique_ptr<CNetTransportThread>> m_threads;  // fixed after init()
};
