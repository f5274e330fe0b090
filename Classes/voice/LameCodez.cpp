// The MP3 worker. The encoder writes each destination whole or not at all; the two queue
// locks are never held together, nor while a file is encoded.
#include "voice/LameCodez.h"

#include "app/GameLog.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"

// Requests go round a loop between two threads: encode() posts a shared request to the one worker,
// which encodes it and pushes it on m_finished, and a scheduler poll on the main thread takes one
// finished request per call and runs its callback or its dropped handler. m_pending counts what
// has not been delivered yet and decides when the poll is added and removed.
LameCodez g_LameCodez;

namespace {
const char* const kPollKey = "LameCodez::encodeAsyncCallBack";
}  // namespace

LameCodez::~LameCodez() { waitForQuit(); }

void LameCodez::encode(const char* source, const char* destination, Callback callback, Callback dropped) {
    if (!m_worker) m_worker = std::make_unique<engine::Worker>("mp3 encoding", 1);
    if (m_pending == 0) {
        engine::Director::getInstance()->getScheduler()->schedule(
            [this](float dt) { encodeAsyncCallBack(dt); }, this, kPollKey, 0.0f, false);
    }
    ++m_pending;
    auto request = std::make_shared<AsyncStruct>();
    request->source = source ? source : "";
    request->destination = destination ? destination : "";
    request->callback = std::move(callback);
    request->dropped = std::move(dropped);
    // The job keeps the request alive but holds a bare this, so the worker must end before the
    // object does; the destructor sees to that through waitForQuit(). wasDropped is set before the
    // push, so the poll reads a finished value.
    m_worker->post([this, request](const engine::StopToken&) {
        request->wasDropped = !encodeFile(*request);
        m_finished.push(request);
    });
}

void LameCodez::encodeAsyncCallBack(float) {
    std::shared_ptr<AsyncStruct> done;
    if (!m_finished.take(done)) return;
    // Counted down before the callback runs: a callback that calls encode() after the last
    // delivery then finds m_pending at 0 and schedules the poll again.
    if (--m_pending <= 0) {
        m_pending = 0;
        engine::Director::getInstance()->getScheduler()->unschedule(kPollKey, this);
    }
    const Callback& call = done->wasDropped ? done->dropped : done->callback;
    if (call.isSet()) call(0);
}

void LameCodez::waitForQuit() {
    if (!m_worker) return;
    m_worker->finish();
    m_worker.reset();
}

bool LameCodez::encodeFile(const AsyncStruct& request) {
    switch (m_encoder.encodeFile(request.source, request.destination)) {
    case engine::media::Mp3Encoder::Result::Written:
        return true;
    case engine::media::Mp3Encoder::Result::LostSource:
        __log("lost file:%s", request.source.c_str());
        return false;
    case engine::media::Mp3Encoder::Result::LostDestination:
        break;
    }
    __log("lost file:%s", request.destination.c_str());
    return false;
}
