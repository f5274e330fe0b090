// The voice recorder. Counts: the tick holds one from scheduling until onStop(), an
// encoding one until its callback has run, an upload one until its main-thread delivery
// (or the failure's) has run. The transport thread sees only the upload it pops and its
// own reply text; both move between threads under m_uploadMutex.
#include "voice/CVoiceRecorder.h"

#include "app/CGameConfig.h"
#include "app/GameLog.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/net/Transfer.h"
#include "voice/CVoiceTransport.h"
#include "voice/LameCodez.h"
#include "voice/VoiceEvent.h"
#include "voice/VoiceFiles.h"
#include "voice/VoiceTransfer.h"

namespace {
// Together with `this` it identifies the timer, so scheduling and unscheduling must use the same
// key.
const char* const kTickKey = "CVoiceRecorder::onTick";

engine::Scheduler* scheduler() { return engine::Director::getInstance()->getScheduler(); }

// Logs each directory level of `name` (already made) as the recording's path is built.
void logLevels(std::string dir, std::string name) {
    // For dir "/w/" and name "a/b/c" this logs "name:b/c dir:/w/a/", then "name:c dir:/w/a/b/"; a
    // name without a slash logs nothing.
    for (size_t slash; (slash = name.find('/')) != std::string::npos;) {
        dir += name.substr(0, slash + 1);
        name = name.substr(slash + 1);
        __log("name:%s dir:%s", name.c_str(), dir.c_str());
    }
}
}  // namespace

CVoiceRecorder* CVoiceRecorder::create() {
    auto* recorder = new CVoiceRecorder();
    recorder->autorelease();
    return recorder;
}

CVoiceRecorder::~CVoiceRecorder() { __log("CVoiceRecorder::~CVoiceRecorder"); }

void CVoiceRecorder::createRecorderJava() { m_javaRecorder.create(); }

void CVoiceRecorder::record(const char* name, engine::ScriptHandler stopHandler,
                            engine::ScriptHandler volumeHandler, int maxSeconds) {
    __log("CVoice:record %s", name ? name : "");
    const std::optional<engine::ConfinedPath> raw =
        VoiceFiles::confine("CVoice:record", VoiceFiles::writableRoot(), name);
    // A refused name leaves the handlers and all recording state as they were, and no event is
    // sent.
    if (!raw) return;
    m_bRecording = true;
    m_stopHandler = std::move(stopHandler);
    m_volumeHandler = std::move(volumeHandler);
    m_maxSeconds = maxSeconds;
    createRecorderJava();
    logLevels(VoiceFiles::writableRoot() + "/", raw->name());

    if (engine::media::Microphone::canStart()) {
        m_szFilename = raw->fullPath();
        __log("CVoice:m_szFilename %s", m_szFilename.c_str());
        // An empty answer counts as 0, so only a reported non-zero status leaves here, before the
        // tick and its count exist.
        if (m_javaRecorder.start(m_szFilename).value_or(0) != 0) return;
    }
    __log("Recorder Start.");
    // A second record() while the tick runs must not take another count, because onStop() gives
    // back just one.
    if (!m_bTicking) {
        m_bTicking = true;
        retain();  // released by onStop()
    }
    scheduler()->schedule([this](float dt) { onTick(dt); }, this, kTickKey, 1.0f, false);
}

// Only asks the Java recorder to stop. The "RecordStop" event comes from a later tick, once
// getTerminal() answers 1 and onStop() runs.
void CVoiceRecorder::stop() {
    __log("CVoice::stop.");
    m_bRecording = false;
    m_bWaitForStop = true;
    if (m_javaRecorder.stop())
        __log("Recorder::stop good.");
    else
        __log("lost java Method:stop.");
}

void CVoiceRecorder::onTick(float dt) {
    m_elapsed += dt;
    __log("CVoice:onTick %d, %d", int(m_elapsed), int(dt));
    // stop() clears m_bRecording, so this branch is taken once per recording and the following
    // ticks reach the wait below. With a limit of 60 and ticks of one second, the 60th tick from
    // zero gets here.
    if (m_bRecording && m_elapsed >= float(m_maxSeconds)) {
        __log("CVoice:timeout");
        onTimeOut();
        return;
    }
    if (m_bWaitForStop) {
        const std::optional<int> terminal = m_javaRecorder.getTerminal();
        // No answer yet, or one other than 1, leaves the tick scheduled to ask again next time.
        if (!terminal) return;
        __log("m_bWaitForStop getTerminal:%d", *terminal);
        if (*terminal == 1) onStop();
        return;
    }
    if (m_bRecording && m_javaRecorder.hasRecorder() && m_volumeHandler) {
        const std::optional<int> level = m_javaRecorder.getVoice();
        if (!level) return;
        __log("CVoice:onTick voice:%d", *level);
        sendVoiceEvent(m_volumeHandler, "VoiceChange", *level);
    }
}

void CVoiceRecorder::onStop() {
    scheduler()->unschedule(kTickKey, this);
    // With one count from the script and one from the tick, this makes three. If the handler drops
    // the script's count, the two releases below bring it to zero, so nothing may touch a member
    // after the last one.
    retain();  // the handler may release the script's count
    sendVoiceEvent(m_stopHandler, "RecordStop", int(m_elapsed));
    if (m_bTicking) {
        m_bTicking = false;
        release();
    }
    release();
}

const std::string& CVoiceRecorder::encode(const char* filename, engine::ScriptHandler encodeHandler) {
    __log("CVoice::encode filename:%s", filename ? filename : "");
    m_encodeHandler = std::move(encodeHandler);
    const std::optional<engine::ConfinedPath> mp3 =
        VoiceFiles::confine("CVoice::encode", VoiceFiles::voiceRoot(), filename);
    if (!mp3) {
        m_szSaveName.clear();  // nothing to upload either
        return m_szSaveName;
    }
    // The path is set when the encoding is queued, before the MP3 is finished, and upload() sends
    // whatever this names. A script should therefore wait for "Encoded" before uploading.
    m_szSaveName = mp3->fullPath();
    __log("CVoice::encode m_szFilename:%s", m_szFilename.c_str());
    __log("CVoice::encode m_szSaveName:%s", m_szSaveName.c_str());
    retain();  // released once the encoder is done with the request, dropped or not
    // Each of the two callbacks ends in release(), balancing the retain() above. That release
    // comes last because it may destroy the recorder.
    g_LameCodez.encode(m_szFilename.c_str(), m_szSaveName.c_str(),
                       LameCodez::Callback::bind(this, &CVoiceRecorder::encodeDone),
                       LameCodez::Callback::bind(this, &CVoiceRecorder::encodeDropped));
    return m_szSaveName;
}

void CVoiceRecorder::encodeDone(int status) {
    onEncoded(status);
    release();
}

void CVoiceRecorder::encodeDropped(int) { release(); }

// The status is not passed on, so "Encoded" tells the script that the encoder is done, not how it
// went.
void CVoiceRecorder::onEncoded(int) {
    __log("Recorder::onEncoded");
    if (m_javaRecorder.release().value_or(0) != 0) __log("delete fail.");
    sendVoiceEvent(m_encodeHandler, "Encoded");
}

// Null becomes an empty string and a repeated key replaces its value. Fields are not cleared by an
// upload, so they go with later ones too.
void CVoiceRecorder::setPostField(const char* key, const char* value) {
    m_postFields[key ? key : ""] = value ? value : "";
}

void CVoiceRecorder::upload(engine::ScriptHandler uploadHandler) {
    m_uploadHandler = std::move(uploadHandler);
    __log("CVoice::upload");
    const char* url = CGameConfig::getInstance()->GetString("voice_url");
    {
        std::lock_guard<std::mutex> lock(m_uploadMutex);
        // Pushed before the task is queued, because the transport thread may start at once and
        // would fail on an empty queue. The copies keep later encode() or setPostField() calls
        // from changing this upload.
        m_uploads.push_back(Upload{url ? url : "", m_szSaveName, m_postFields});
    }
    retain();  // released by the delivery queued when the transfer ends
    CVoiceTransport* pool = CVoiceTransport::getInstance();
    if (!pool || !pool->addAsyncTask(this)) {
        std::lock_guard<std::mutex> lock(m_uploadMutex);
        // No completion call follows a refused task, so the entry and the count are taken back
        // here. The entry is still the last one, as only the main thread pushes.
        m_uploads.pop_back();
        release();
    }
}

// Each run takes one entry from the front, matching the one pushed per queued task. The lock is
// dropped before the transfer, or upload() would block the main thread until the network was done.
bool CVoiceRecorder::transportOrStop(const engine::StopToken& stop) {
    __log("CVoice::transport");
    Upload job;
    {
        std::lock_guard<std::mutex> lock(m_uploadMutex);
        if (m_uploads.empty()) return false;
        job = std::move(m_uploads.front());
        m_uploads.pop_front();
    }
    if (job.url.empty()) return false;
    engine::network::Transfer transfer(VoiceTransfer::policy("CVoiceRecorder"));
    transfer.setUrl(job.url);
    // libcurl drops a header that has nothing after its colon, so the post does not wait for a
    // "100 Continue" answer.
    transfer.addHeader("Expect:");
    // Read as the transfer runs; named by its base name.
    transfer.addFormFile("file", job.file, "application/octet-stream");
    for (const auto& field : job.fields) {
        __log("CVoice::transport key:%s value:%s", field.first.c_str(), field.second.c_str());
        transfer.addFormField(field.first, field.second);
    }
    // Collected locally and joined to m_response only after a completed transfer, so a broken one
    // leaves no partial reply behind.
    std::string reply;
    transfer.onBody = [&reply](const char* data, size_t size) {
        reply.append(data, size);
        return true;
    };
    const engine::network::Transfer::Result result = transfer.perform(stop);
    __log("CVoice::transport res:%d", result.curlCode);
    if (!result.done()) return false;
    std::lock_guard<std::mutex> lock(m_uploadMutex);
    m_response += reply;
    return true;
}

void CVoiceRecorder::onTransportCompelte() {
    {
        std::lock_guard<std::mutex> lock(m_uploadMutex);
        __log("CVoice::onTransportCompelte res:%s", m_response.c_str());
    }
    scheduler()->performFunctionInMainThread(m_liveness, [this] { deliverUpload(); });
}

void CVoiceRecorder::onTransportFail() {
    // The script gets no event for a failed upload. The count is released on the main thread, so
    // that the destructor cannot run on the transport thread.
    scheduler()->performFunctionInMainThread(m_liveness, [this] { release(); });
}

void CVoiceRecorder::deliverUpload() {
    if (m_uploadHandler) {
        std::string response;
        {
            std::lock_guard<std::mutex> lock(m_uploadMutex);
            response = m_response;
        }
        sendVoiceEvent(m_uploadHandler, "Upload", response);
    }
    release();
}
