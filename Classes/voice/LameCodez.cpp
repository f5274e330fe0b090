// The MP3 worker. Each request is encoded into a temporary file beside its destination,
// which is renamed into place only when every byte is written, so no reader ever sees a
// half file and a failed request leaves nothing behind. The two queue locks are never
// held together, nor while a file is encoded.
#include "voice/LameCodez.h"

#include <lame/lame.h>

#include <cstdio>

#include "app/GameLog.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"

LameCodez g_LameCodez;

namespace {
const char* const kPollKey = "LameCodez::encodeAsyncCallBack";

struct LameCloser {
    void operator()(lame_global_flags* gf) const { lame_close(gf); }
};
struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;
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
    std::unique_ptr<lame_global_flags, LameCloser> gf(lame_init());
    if (!gf) return false;
    lame_set_mode(gf.get(), MONO);
    lame_set_in_samplerate(gf.get(), 8000);
    lame_set_num_channels(gf.get(), 1);
    lame_init_params(gf.get());

    FilePtr in(fopen(request.source.c_str(), "rb"));
    if (!in) {
        __log("lost file:%s", request.source.c_str());
        return false;
    }
    const std::string partial = request.destination + ".part";
    FilePtr out(fopen(partial.c_str(), "wb"));
    if (!out) {
        __log("lost file:%s", request.destination.c_str());
        return false;
    }
    bool written = true;
    for (;;) {
        const size_t items = fread(m_pcmBuffer, kItemBytes, kItemsPerBlock, in.get());
        // With the encoder set up for one channel, the interleaved call takes the left
        // sample of each 4-byte item.
        const int bytes = items > 0
            ? lame_encode_buffer_interleaved(gf.get(), reinterpret_cast<short*>(m_pcmBuffer), int(items),
                                             m_mp3Buffer, kMp3Offered)
            : lame_encode_flush(gf.get(), m_mp3Buffer, kMp3Offered);
        if (bytes > 0 && fwrite(m_mp3Buffer, 1, size_t(bytes), out.get()) != size_t(bytes)) {
            written = false;
            break;
        }
        if (items == 0) break;
    }
    // A full disk may show only when the buffered tail is written out.
    written = fflush(out.get()) == 0 && !ferror(out.get()) && written;
    written = fclose(out.release()) == 0 && written;
    if (!written || rename(partial.c_str(), request.destination.c_str()) != 0) {
        remove(partial.c_str());
        __log("lost file:%s", request.destination.c_str());
        return false;
    }
    return true;
}
