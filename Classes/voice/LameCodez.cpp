// The MP3 worker. The encoder writes each destination whole or not at all; the two queue
// locks are never held together, nor while a file is encoded.
#include "voice/LameCodez.h"

#include "app/GameLog.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"

LameCodez g_LameCodez;

namespace {
const char* const kPollKey = "LameCodez::encodeAsyncCallBack";
}  // namespace

LameCodez::~LameCodez() { waitForQuit(); }

void LameCodez::encode(const char* source, const char* destination, Callback callback, Callback dropped) {
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        if (!m_thread.joinable()) {
            m_bQuit = false;
            m_thread = std::thread(&LameCodez::workThread, this);
        }
    }
    if (m_pending == 0) {
        engine::Director::getInstance()->getScheduler()->schedule(
            [this](float dt) { encodeAsyncCallBack(dt); }, this, kPollKey, 0.0f, false);
    }
    ++m_pending;
    auto request = std::make_unique<AsyncStruct>();
    request->source = source ? source : "";
    request->destination = destination ? destination : "";
    request->callback = std::move(callback);
    request->dropped = std::move(dropped);
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        m_requests.push_back(std::move(request));
    }
    m_wakeCond.notify_one();
}

void LameCodez::encodeAsyncCallBack(float) {
    std::unique_ptr<AsyncStruct> done;
    {
        std::lock_guard<std::mutex> lock(m_finishedMutex);
        if (m_finished.empty()) return;
        done = std::move(m_finished.front());
        m_finished.pop_front();
    }
    if (--m_pending <= 0) {
        m_pending = 0;
        engine::Director::getInstance()->getScheduler()->unschedule(kPollKey, this);
    }
    const Callback& call = done->wasDropped ? done->dropped : done->callback;
    if (call.isSet()) call(0);
}

void LameCodez::waitForQuit() {
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        m_bQuit = true;
    }
    m_wakeCond.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void LameCodez::workThread() {
    for (;;) {
        std::unique_ptr<AsyncStruct> request;
        {
            std::unique_lock<std::mutex> lock(m_requestMutex);
            m_wakeCond.wait(lock, [this] { return !m_requests.empty() || m_bQuit; });
            if (m_requests.empty()) return;
            request = std::move(m_requests.front());
            m_requests.pop_front();
        }
        request->wasDropped = !encodeFile(*request);
        std::lock_guard<std::mutex> lock(m_finishedMutex);
        m_finished.push_back(std::move(request));
    }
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
