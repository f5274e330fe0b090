// The voice replayer. The effects volume the game had is kept while any message plays
// (messages of several replayers may overlap) and put back when the last one ends. The
// transport thread reads only the paths and URL that play() set before queueing, and
// play() refuses a new message while a download is outstanding.
#include "voice/CVoiceReplayer.h"

#include <cstdio>

#include "app/GameLog.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/io/ConfinedPath.h"
#include "engine/net/Transfer.h"
#include "voice/CVoiceTransport.h"
#include "voice/VoiceEvent.h"
#include "voice/VoiceFiles.h"
#include "voice/VoiceTransfer.h"

namespace {
const char* const kTickKey = "CVoiceReplayer::onTick";

engine::Scheduler* scheduler() { return engine::Director::getInstance()->getScheduler(); }

// Messages playing in the process and the effects volume from before the first (main thread).
int g_playingMessages = 0;
float g_volumeBefore = 1.0f;

}  // namespace

CVoiceReplayer* CVoiceReplayer::create() {
    auto* replayer = new CVoiceReplayer();
    replayer->autorelease();
    return replayer;
}

CVoiceReplayer::~CVoiceReplayer() { __log("CVoiceReplayer::~CVoiceReplayer"); }

void CVoiceReplayer::play(const char* url, const char* filename, int seconds, engine::ScriptHandler completeHandler,
                          engine::ScriptHandler startHandler) {
    __log("CVoice::play url:%s filename:%s", url ? url : "", filename ? filename : "");
    if (m_bDownloading) {
        __log("CVoice::play ignored: a download is still running");
        return;
    }
    const std::string root = VoiceFiles::voiceRoot();
    std::optional<engine::ConfinedPath> local = VoiceFiles::confine("CVoice::play", root, filename);
    if (!local) return;
    m_remaining = float(seconds);
    m_completeHandler = std::move(completeHandler);
    m_startHandler = std::move(startHandler);
    m_url = url ? url : "";
    m_voiceRoot = root;
    m_localName = local->name();
    m_localPath = local->fullPath();
    const size_t slash = m_localPath.rfind('/');
    m_dir = m_localPath.substr(0, slash + 1);
    m_filename = m_localPath.substr(slash + 1);
    m_maxBytes = VoiceTransfer::maxDownloadBytes();
    __log("CVoice::play full:%s", m_localPath.c_str());
    if (local->isFile()) {
        startPlayback();
        return;
    }
    m_bDownloading = true;
    retain();  // released by the delivery queued when the download ends
    CVoiceTransport* pool = CVoiceTransport::getInstance();
    if (!pool || !pool->addAsyncTask(this)) {
        m_bDownloading = false;
        release();
    }
}

bool CVoiceReplayer::transportOrStop(const engine::StopToken& stop) {
    __log("CVoiceReplayer::transport dir:%s filename:%s", m_dir.c_str(), m_filename.c_str());
    // Written under a name of its own and renamed when whole: a process that ends mid-way
    // leaves no partial file for the next play() of this name to play.
    engine::ConfinedPath partial(m_voiceRoot, m_localName + ".part");
    FILE* file = partial.fopenForWriting("wb");
    if (!file) {
        __log("CVoiceReplayer::transport %s", partial.reason().c_str());
        return false;
    }
    engine::network::Transfer transfer(VoiceTransfer::policy("CVoiceReplayer", m_maxBytes));
    transfer.setUrl(m_url);
    bool written = true;
    transfer.onBody = [&](const char* data, size_t size) {
        written = fwrite(data, 1, size, file) == size;
        return written;
    };
    const engine::network::Transfer::Result result = transfer.perform(stop);
    __log("CVoiceReplayer::transport res:%d url:%s", result.curlCode, m_url.c_str());
    // A short write (a full disk) shows at the latest when the file is closed.
    written = fclose(file) == 0 && written;
    if (!written) __log("CVoiceReplayer::transport can not write %s", partial.fullPath().c_str());
    if (result.done() && written && rename(partial.fullPath().c_str(), m_localPath.c_str()) == 0) return true;
    partial.remove();
    return false;
}

void CVoiceReplayer::onTransportCompelte() {
    scheduler()->performFunctionInMainThread(m_liveness, [this] {
        m_bDownloading = false;
        startPlayback();
        release();
    });
}

void CVoiceReplayer::onTransportFail() {
    scheduler()->performFunctionInMainThread(m_liveness, [this] {
        m_bDownloading = false;
        release();
    });
}

void CVoiceReplayer::startPlayback() {
    // Without a start handler the message is not played at all.
    if (!m_startHandler) return;
    __log("CVoice::play full:%s", m_localPath.c_str());
    engine::SimpleAudioEngine* audio = engine::SimpleAudioEngine::getInstance();
    // Two instances together, as loud as a voice message is meant to be; the mixer's
    // limiter keeps the sum from clipping.
    audio->playEffect(m_localPath.c_str(), false, 1.0f, 0.0f, 1.0f);
    audio->playEffect(m_localPath.c_str(), false, 1.0f, 0.0f, 1.0f);
    if (!m_bPlaying) {
        if (g_playingMessages++ == 0) g_volumeBefore = audio->getEffectsVolume();
        m_bPlaying = true;
        retain();  // released when the countdown ends
    }
    audio->setEffectsVolume(1.0f);
    // The line's words are spelled so: logs are read for this exact text.
    __log("Vioce Volume getGetetetetetetet:%f", audio->getEffectsVolume());
    sendVoiceEvent(m_startHandler, "VoiceStart");
    scheduler()->schedule([this](float dt) { onTick(dt); }, this, kTickKey, 1.0f, false);
}

void CVoiceReplayer::onTick(float dt) {
    m_remaining -= dt;
    if (m_remaining > 0.0f) return;
    finishMessage();
}

void CVoiceReplayer::finishMessage() {
    scheduler()->unschedule(kTickKey, this);
    if (!m_bPlaying) return;
    m_bPlaying = false;
    if (--g_playingMessages == 0) engine::SimpleAudioEngine::getInstance()->setEffectsVolume(g_volumeBefore);
    retain();  // the handler may release the script's count
    sendVoiceEvent(m_completeHandler, "VoiceComplete");
    release();  // the countdown's
    release();
}
