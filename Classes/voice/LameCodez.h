// The MP3 encoding worker: turns raw voice recordings into MP3 files with the engine's
// MP3 encoder on one background thread, and calls each request's callback on the main thread, at most one per frame.
// One process-wide object, g_LameCodez. encode() and the callbacks: main thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/CMemFun_t.h"
#include "engine/base/Ref.h"
#include "engine/media/Mp3Encoder.h"

class LameCodez : public engine::Ref {
public:
    using Callback = CMemFun_t<CObject, void, int>;

    struct AsyncStruct {
        std::string source;
        std::string destination;
        Callback callback;
        Callback dropped;      // instead of the callback, for a request that was dropped
        bool wasDropped = false;
    };

    LameCodez() = default;
    ~LameCodez() override;

    // Queues one request. The destination appears, whole, only when it is complete; a
    // request whose files cannot be read or written is dropped with a "lost file:" line:
    // its callback never runs, `dropped` (when set) runs in its place, so the caller can
    // let go of what it kept for the request.
    void encode(const char* source, const char* destination, Callback callback, Callback dropped = Callback());
    // Per frame while requests are outstanding: delivers the oldest finished request.
    void encodeAsyncCallBack(float dt);
    // Finishes the queued requests, then ends the worker.
    void waitForQuit();
    // Requests accepted whose callback has not run yet. Main thread.
    int pending() const { return m_pending; }

private:
    void workThread();
    // False when the request must be dropped (logged).
    bool encodeFile(const AsyncStruct& request);

    engine::media::Mp3Encoder m_encoder;  // worker only
    std::thread m_thread;
    std::deque<std::unique_ptr<AsyncStruct>> m_requests;  // guarded by m_requestMutex
    std::deque<std::unique_ptr<AsyncStruct>> m_finished;  // guarded by m_finishedMutex
    std::mutex m_requestMutex;                            // guards m_requests, m_bQuit
    std::mutex m_finishedMutex;
    std::condition_variable m_wakeCond;
    bool m_bQuit = false;
    int m_pending = 0;  // main thread
};

extern LameCodez g_LameCodez;
