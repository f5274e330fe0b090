// The MP3 encoding worker: turns raw voice recordings into MP3 files with the engine's MP3
// encoder on an engine worker of one thread, and calls each request's callback on the
// main thread, at most one per frame. One process-wide object, g_LameCodez. encode(),
// waitForQuit() and the callbacks: main thread; the encoding: the worker.
#pragma once

#include <memory>
#include <string>

#include "app/CMemFun_t.h"
#include "engine/base/Drain.h"
#include "engine/base/Ref.h"
#include "engine/base/Worker.h"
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
    // Finishes the queued requests, then ends the worker; a later encode() starts it afresh.
    // (At the process's end the engine stops every worker instead: what is still queued
    // then is dropped.)
    void waitForQuit();
    // Requests accepted whose callback has not run yet. Main thread.
    int pending() const { return m_pending; }

private:
    // False when the request must be dropped (logged).
    bool encodeFile(const AsyncStruct& request);

    engine::media::Mp3Encoder m_encoder;              // the worker's
    std::unique_ptr<engine::Worker> m_worker;         // made by the first encode()
    engine::Drain<std::shared_ptr<AsyncStruct>> m_finished;  // encoded, waiting for the poll
    int m_pending = 0;                                // main thread
};

extern LameCodez g_LameCodez;
