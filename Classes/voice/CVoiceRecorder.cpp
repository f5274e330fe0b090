// The voice recorder. Counts: the tick holds one from scheduling until onStop(), an
// encoding one until its callback has run, an upload one until its main-thread delivery
// (or the failure's) has run. The transport thread sees only the upload it pops and its
// own reply text; both move between threads under m_uploadMutex.
#include "voice/CVoiceRecorder.h"

#include <curl/curl.h>

#include "app/CGameConfig.h"
#include "app/GameLog.h"
#include "app/PathManager.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/io/FileUtils.h"
#include "engine/net/CurlGlobal.h"
#include "voice/CVoiceTransport.h"
#include "voice/LameCodez.h"
#include "voice/VoiceEvent.h"
#include "voice/VoiceTransfer.h"

namespace {
const char* const kTickKey = "CVoiceRecorder::onTick";

engine::Scheduler* scheduler() { return engine::Director::getInstance()->getScheduler(); }

size_t appendReply(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Makes every "/"-separated level of `name` below `dir` (which ends in "/"); returns the
// directory of the last part and leaves that part in `name`.
std::string makeSubdirectories(std::string dir, std::string& name, bool logLevels) {
    for (size_t slash; (slash = name.find('/')) != std::string::npos;) {
        dir += name.substr(0, slash + 1);
        PathManager::CreateDirectory(dir.c_str());
        name = name.substr(slash + 1);
        if (logLevels) __log("name:%s dir:%s", name.c_str(), dir.c_str());
    }
    return dir;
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
    std::string rest = name ? name : "";
    __log("CVoice:record %s", rest.c_str());
    m_bRecording = true;
    m_stopHandler = std::move(stopHandler);
    m_volumeHandler = std::move(volumeHandler);
    m_maxSeconds = maxSeconds;
    createRecorderJava();
    const std::string dir = makeSubdirectories(engine::FileUtils::getInstance()->getWritablePath(), rest, true);

    if (engine::media::Microphone::canStart()) {
        m_szFilename = dir + rest;
        __log("CVoice:m_szFilename %s", m_szFilename.c_str());
        if (m_javaRecorder.start(m_szFilename).value_or(0) != 0) return;
    }
    __log("Recorder Start.");
    if (!m_bTicking) {
        m_bTicking = true;
        retain();  // released by onStop()
    }
    scheduler()->schedule([this](float dt) { onTick(dt); }, this, kTickKey, 1.0f, false);
}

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
    if (m_bRecording && m_elapsed >= float(m_maxSeconds)) {
        __log("CVoice:timeout");
        onTimeOut();
        return;
    }
    if (m_bWaitForStop) {
        const std::optional<int> terminal = m_javaRecorder.getTerminal();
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
    retain();  // the handler may release the script's count
    sendVoiceEvent(m_stopHandler, "RecordStop", int(m_elapsed));
    if (m_bTicking) {
        m_bTicking = false;
        release();
    }
    release();
}

const std::string& CVoiceRecorder::encode(const char* filename, engine::ScriptHandler encodeHandler) {
    std::string rest = filename ? filename : "";
    __log("CVoice::encode filename:%s", rest.c_str());
    m_encodeHandler = std::move(encodeHandler);
    const std::string voiceDir = engine::FileUtils::getInstance()->getWritablePath() + "voice/";
    PathManager::CreateDirectory(voiceDir.c_str());
    m_szSaveName = makeSubdirectories(voiceDir, rest, false) + rest;
    __log("CVoice::encode m_szFilename:%s", m_szFilename.c_str());
    __log("CVoice::encode m_szSaveName:%s", m_szSaveName.c_str());
    retain();  // released once the encoder is done with the request, dropped or not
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

void CVoiceRecorder::onEncoded(int) {
    __log("Recorder::onEncoded");
    if (m_javaRecorder.release().value_or(0) != 0) __log("delete fail.");
    sendVoiceEvent(m_encodeHandler, "Encoded");
}

void CVoiceRecorder::setPostField(const char* key, const char* value) {
    m_postFields[key ? key : ""] = value ? value : "";
}

void CVoiceRecorder::upload(engine::ScriptHandler uploadHandler) {
    m_uploadHandler = std::move(uploadHandler);
    __log("CVoice::upload");
    const char* url = CGameConfig::getInstance()->GetString("voice_url");
    {
        std::lock_guard<std::mutex> lock(m_uploadMutex);
        m_uploads.push_back(Upload{url ? url : "", m_szSaveName, m_postFields});
    }
    retain();  // released by the delivery queued when the transfer ends
    CVoiceTransport* pool = CVoiceTransport::getInstance();
    if (!pool || !pool->addAsyncTask(this)) {
        std::lock_guard<std::mutex> lock(m_uploadMutex);
        m_uploads.pop_back();
        release();
    }
}

bool CVoiceRecorder::transport() {
    __log("CVoice::transport");
    Upload job;
    {
        std::lock_guard<std::mutex> lock(m_uploadMutex);
        if (m_uploads.empty()) return false;
        job = std::move(m_uploads.front());
        m_uploads.pop_front();
    }
    if (job.url.empty() || !engine::network::ensureCurlGlobalInit()) return false;
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    curl_mime* form = curl_mime_init(curl);
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, "file");
    curl_mime_filedata(part, job.file.c_str());  // read as the transfer runs; named by its base name
    curl_mime_type(part, "application/octet-stream");
    for (const auto& field : job.fields) {
        __log("CVoice::transport key:%s value:%s", field.first.c_str(), field.second.c_str());
        part = curl_mime_addpart(form);
        curl_mime_name(part, field.first.c_str());
        curl_mime_data(part, field.second.data(), field.second.size());
    }
    std::string reply;
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, job.url.c_str());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendReply);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    const CURLcode res = VoiceTransfer::perform(curl);
    curl_easy_cleanup(curl);
    curl_mime_free(form);
    curl_slist_free_all(headers);
    __log("CVoice::transport res:%d", int(res));
    if (res != CURLE_OK) return false;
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
