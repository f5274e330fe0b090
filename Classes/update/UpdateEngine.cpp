// The hot update run: request (with the signature, the checked stored version file and
// its ETag, caps and retries), version check, package queue, resumable download, the
// install of each package (PackageInstall) with its paced retries, saved release numbers.
// Main thread, except the job of each run on an engine worker (downloadAndUncompress and
// the first download), which only posts and starts a task, and the install's steps on
// another, which run PackageInstall's decode and unpack and post their results.
#include "update/UpdateEngine.h"

#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/CGameConfig.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Worker.h"
#include "engine/io/FileUtils.h"
#include "engine/io/UserDefault.h"
#include "engine/net/Downloader.h"
#include "engine/net/HttpClient.h"
#include "engine/net/HttpRequest.h"
#include "engine/net/HttpResponse.h"
#include "engine/script/LuaEngine.h"
#include "update/CValue.h"
#include "update/PackageInstall.h"
#include "update/UpdateKeys.h"
#include "update/VersionFileTrust.h"

namespace {

using R = UpdateReport;

const char* const kRevisionFile = "revision.ccz";
const char* const kGameArchive = "res/game.ccz";
const char* const kDownloadName = "temp.ccz";
const char* const kDecodedName = "xxtea_temp.ccz";
const char* const kRequestTag = "GET test";
const char* const kSignatureTag = "GET signature";
// The version file of the last run that ended with "Complete", for If-None-Match.
const char* const kVersionCacheName = "version.cache";
const char* const kVersionCacheHeader = "valdor-version 2";
// Validators are short; a longer one makes requests a server refuses (431) for ever.
const size_t kMaxValidator = 1024;
// A version-file attempt that gets no answer is made again after 1 s, then after 2 s:
// one lost connection attempt (a full accept queue drops the SYN, whose first
// retransmission comes after the 1 s connect time-out) does not cost the launch its update.
const float kVersionRetryDelays[] = {1.0f, 2.0f};
const char* const kVersionRetryKey = "UpdateEngine.versionRetry";
// The highest release installed since the installed app build; no signed version file
// may list only older ones.
const char* const kReleaseFloorKey = "release_floor";
const char* const kRetryKey = "UpdateEngine.retry";
// A version file larger than this is refused rather than parsed on the main thread; the
// request stops as its body passes it.
const size_t kMaxVersionFile = 16u << 20;
// A signature of the version file is a line of base64.
const size_t kMaxSignature = 4096;
// A package that fails to install is fetched again after 1 s, then twice as long each
// time up to 5 minutes, so a broken package can not flood the update server.
const float kFirstRetryDelay = 1.0f;
const float kLastRetryDelay = 300.0f;
const uint32_t kRevisionFloor = 329;
const char* const kPatchSubdirs[] = {"res", "battle", "icon", "map", "particle", "ske", "sound"};

// Holds one count on the engine while a callback runs: a script listener called from it
// may release the engine, which then dies when the callback has returned.
class KeepAlive {
public:
    explicit KeepAlive(engine::Ref* ref) : _ref(ref) { _ref->retain(); }
    ~KeepAlive() { _ref->release(); }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    engine::Ref* _ref;
};

// Decimal integer attribute; missing or non-numeric reads as 0.
uint32_t intAttribute(const tinyxml2::XMLElement* element, const char* name) {
    const char* text = element->Attribute(name);
    if (!text) return 0;
    char* end = nullptr;
    long long value = strtoll(text, &end, 10);
    if (end == text) return 0;
    return static_cast<uint32_t>(value);
}

std::unique_ptr<UpdateEngine::UpdateItem> readItem(const tinyxml2::XMLElement* element, uint8_t kind) {
    auto item = std::make_unique<UpdateEngine::UpdateItem>();
    item->release = intAttribute(element, "release");
    item->subRelease = intAttribute(element, "sub_release");
    item->size = intAttribute(element, "size");
    item->type = static_cast<uint8_t>(intAttribute(element, "type") & 0xFF);
    item->svnRelease = intAttribute(element, "svn_release");
    item->kind = kind;
    const char* file = element->Attribute("file");
    item->file = file ? file : "";
    const char* sig = element->Attribute("sig");
    item->sig = sig ? sig : "";
    const char* sha = element->Attribute("sha256");
    item->sha256 = sha ? sha : "";
    return item;
}

// A value of a header line of the stored version file, and of a request's header.
bool oneLine(const std::string& value) { return value.find_first_of("\r\n") == std::string::npos; }

std::string versionCachePath() {
    return std::string(CGameConfig::getInstance()->GetString("storagePath", "")) + kVersionCacheName;
}

// What the stored version file's digest covers: its URL, its ETag and its text.
std::string versionCacheDigest(const std::string& url, const std::string& etag, const std::string& text) {
    const std::string covered = url + "\n" + etag + "\n" + text;
    return UpdateKeys::sha256Hex(reinterpret_cast<const uint8_t*>(covered.data()), covered.size());
}

// The stored version file of `url`: header, URL, ETag and digest lines, then the text.
// False when there is none for `url`; one that is cut, altered, unparsable or holds an
// oversized ETag or one with a line break is removed with a log line, so that the version file is fetched whole.
bool loadVersionCache(const std::string& url, std::string& etag, std::string& text) {
    const std::string path = versionCachePath();
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) return false;
    std::string bytes;
    char chunk[1 << 16];
    size_t n;
    const size_t limit = kMaxVersionFile + 2 * kMaxValidator + url.size();
    while (bytes.size() <= limit && (n = fread(chunk, 1, sizeof chunk, in)) > 0) bytes.append(chunk, n);
    const bool readError = ferror(in) != 0;
    fclose(in);
    auto drop = [&](const char* why) {
        engine::log("dropping the stored version file %s: %s", path.c_str(), why);
        remove(path.c_str());
        return false;
    };
    if (readError) return drop("it can not be read");
    // Four header lines, each ending with a newline, then the text.
    std::string line[4];
    size_t at = 0;
    for (std::string& l : line) {
        const size_t end = bytes.find('\n', at);
        if (end == std::string::npos) return drop("it is not one this game wrote");
        l = bytes.substr(at, end - at);
        at = end + 1;
    }
    const std::string& etagLine = line[2];
    const std::string& digestLine = line[3];
    if (line[0] != kVersionCacheHeader) return drop("it is not one this game wrote");
    if (line[1] != "url " + url) return false;  // another server's; replaced at the next "Complete"
    if (etagLine.size() > 5 + kMaxValidator) return drop("its ETag is longer than a validator may be");
    if (!oneLine(etagLine)) return drop("its ETag holds a line break");  // it would end If-None-Match early
    if (etagLine.compare(0, 5, "etag ") != 0 || etagLine.size() == 5 || digestLine.compare(0, 7, "sha256 ") != 0)
        return drop("it is not one this game wrote");
    if (bytes.size() > limit) return drop("it is larger than a version file may be");
    const std::string storedEtag = etagLine.substr(5);
    std::string storedText = bytes.substr(at);
    if (digestLine.substr(7) != versionCacheDigest(url, storedEtag, storedText))
        return drop("its text does not match its digest");
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(storedText.data(), storedText.size()) != tinyxml2::XML_SUCCESS) return drop("its text does not parse");
    etag = storedEtag;
    text = std::move(storedText);
    return true;
}

// Where the signature of the version file at `url` is: the same address plus ".sig".
std::string signatureUrl(const std::string& url) {
    const size_t query = url.find('?');
    return query == std::string::npos ? url + ".sig" : url.substr(0, query) + ".sig" + url.substr(query);
}

// "cur_sub_release" rounded up; text that is not a number in range reads as 0.
uint32_t appSubRelease(const char* text) {
    double value = std::ceil(atof(text));
    if (!(value >= -9.2e18 && value <= 9.2e18)) return 0;  // NaN, infinities, out of range
    return static_cast<uint32_t>(static_cast<long long>(value));
}

}  // namespace

UpdateEngine::UpdateEngine() : m_mainThread(std::this_thread::get_id()) {}

UpdateEngine::~UpdateEngine() {
    engine::log("UpdateEngine::~UpdateEngine");
    stopInstall();
    joinWorker();
    m_liveness.end();
    engine::Director::getInstance()->getScheduler()->unschedule(kRetryKey, this);
    engine::Director::getInstance()->getScheduler()->unschedule(kVersionRetryKey, this);
    m_downloader.reset();  // drops its queued callbacks and aborts a running transfer
}

UpdateEngine* UpdateEngine::create(const char* baseUrl) {
    std::unique_ptr<UpdateEngine> engine(new UpdateEngine());
    const char* storage = CGameConfig::getInstance()->GetString("storagePath", "");
    if (!engine->init(baseUrl, storage)) return nullptr;
    engine->autorelease();
    return engine.release();
}

bool UpdateEngine::init(const char* baseUrl, const char* workDir) {
    m_baseUrl = baseUrl ? baseUrl : "";
    m_currentDir = workDir ? workDir : "";
    engine::FileUtils* files = engine::FileUtils::getInstance();
    std::string path = files->fullPathForFilename(kRevisionFile);
    std::string text = path.empty() ? std::string() : files->getStringFromFile(path);
    if (text.empty()) return false;
    m_svnRevision = CValue(text, 0, ',')._String2Value<uint32_t>();
    engine::UserDefault* settings = engine::UserDefault::getInstance();
    m_storedSubRelease = static_cast<uint32_t>(settings->getIntegerForKey("sub_release"));
    settings->setIntegerForKey("sub_svn_rev", static_cast<int>(m_svnRevision));
    return true;
}

void UpdateEngine::OnError(int code) { CallLua("Error", code); }

void UpdateEngine::report(UpdateReport code) {
    // The worker posts its reports; the main thread sends them at once.
    if (std::this_thread::get_id() != m_mainThread)
        postReport(code);
    else
        OnError(static_cast<int>(code));
}

bool UpdateEngine::createDirectory(const char* path) {
    if (!path) return false;
    // The patch tree is made through no link another user may have planted in it.
    const std::string storage = CGameConfig::getInstance()->GetString("storagePath", "");
    const std::string dir = path;
    if (storage.empty() || dir.compare(0, storage.size(), storage) != 0) return engine::FileUtils::createDirectory(dir);
    std::string why;
    if (PackageInstall::makeDirectories(storage, dir, why)) return true;
    engine::log("can not create directory %s: %s", path, why.c_str());
    return false;
}

// ---- request and check (main thread) ----

void UpdateEngine::update() {
    KeepAlive keep(this);  // a listener of 101 may drop the scripts' last count
    report(R::UpdateStarted);
    srand(static_cast<unsigned int>(time(nullptr)));
    int n = rand();
    m_versionQuery = "?rand=" + std::to_string(n);
    m_versionAttempt = 0;
    engine::Director::getInstance()->getScheduler()->unschedule(kVersionRetryKey, this);
    m_storedEtag.clear();
    m_storedText.clear();
    loadVersionCache(CGameConfig::getInstance()->GetString("update_url", ""), m_storedEtag, m_storedText);
    sendVersionRequest();
    report(R::RequestSent);
}

void UpdateEngine::sendVersionRequest() {
    const std::string updateUrl = CGameConfig::getInstance()->GetString("update_url", "");
    engine::network::HttpClient* client = engine::network::HttpClient::getInstance();
    client->setTimeoutForConnect(1);
    client->setTimeoutForRead(1);
    // The client answers in order: the signature is in before the version file it signs.
    m_signatureArrived = false;
    m_signatureUnanswered = false;
    m_signature.clear();
    if (UpdateKeys::fromProfile().configured()) {
        engine::network::HttpRequest* signature = engine::network::HttpRequest::create();
        signature->setUrl(signatureUrl(updateUrl) + m_versionQuery);
        signature->setRequestType(engine::network::HttpRequest::Type::GET);
        signature->setTag(kSignatureTag);
        signature->setResponseLimit(kMaxSignature);
        signature->setResponseCallback(
            [watch = m_liveness.watch(), this](engine::network::HttpClient*, engine::network::HttpResponse* response) {
                if (engine::Liveness::alive(watch)) onSignature(response);
            });
        client->send(signature);
    }
    engine::network::HttpRequest* request = engine::network::HttpRequest::create();
    request->setUrl(updateUrl + m_versionQuery);
    request->setRequestType(engine::network::HttpRequest::Type::GET);
    request->setTag(kRequestTag);
    request->setResponseLimit(kMaxVersionFile);
    if (!m_storedEtag.empty()) request->setHeaders({"If-None-Match: " + m_storedEtag});
    request->setResponseCallback([watch = m_liveness.watch(), this](engine::network::HttpClient* client,
                                                                    engine::network::HttpResponse* response) {
        if (!engine::Liveness::alive(watch)) return;  // released by the scripts while the request was out
        onHttpRequestCompleted(client, response);
    });
    client->send(request);
}

bool UpdateEngine::retryVersionRequest(engine::network::HttpResponse* response) {
    // Only an answer that never came is asked again: an HTTP error status is the server's verdict.
    const bool unanswered = !response ||
                            (!response->isSucceed() && !response->passedLimit() && response->getResponseCode() < 400) ||
                            m_signatureUnanswered;
    // A stored text that the signature fetched with the 304 does not vouch for was put there
    // by someone else (its digest proves no more than that it is whole): it is dropped,
    // and the version file fetched whole at once.
    if (!unanswered && response->isSucceed() && response->getResponseCode() == 304 && !m_storedEtag.empty()) {
        const std::string why = trustRefusal(m_storedText, m_signatureArrived ? &m_signature : nullptr);
        if (!why.empty()) {
            engine::log("dropping the stored version file %s: %s", versionCachePath().c_str(), why.c_str());
            remove(versionCachePath().c_str());
            m_storedEtag.clear();
            m_storedText.clear();
            sendVersionRequest();
            return true;
        }
    }
    const size_t retries = sizeof kVersionRetryDelays / sizeof kVersionRetryDelays[0];
    if (!unanswered || m_versionAttempt >= retries) return false;
    const float delay = kVersionRetryDelays[m_versionAttempt++];
    engine::log("the version file request got no answer (%s); it is sent again in %g s",
                response ? response->getErrorBuffer() : "no response", static_cast<double>(delay));
    runLater(kVersionRetryKey, delay, &UpdateEngine::sendVersionRequest);
    return true;
}

void UpdateEngine::onHttpRequestCompleted(engine::network::HttpClient* client,
                                          engine::network::HttpResponse* response) {
    KeepAlive keep(this);
    joinWorker();
    if (retryVersionRequest(response)) return;  // nothing is reported of an attempt made again
    report(R::ResponseEntered);
    if (!response) {
        report(R::VersionRequestFailed);
        return;
    }
    report(R::ResponsePresent);
    engine::network::HttpRequest* request = response->getHttpRequest();
    if (request && !request->getTag().empty()) engine::log("%s completed", request->getTag().c_str());
    report(R::TagLogged);
    engine::log("response code: %d", static_cast<int>(response->getResponseCode()));
    // A body that passed the cap while it arrived is refused as an oversized one is.
    const bool tooLarge = response->passedLimit();
    if (!response->isSucceed() && !tooLarge) {
        engine::log("response failed");
        engine::log("error buffer: %s", client ? client->getErrorBuffer() : response->getErrorBuffer());
        report(R::VersionRequestFailed);
        return;
    }
    std::string text;
    if (!tooLarge && !versionTextOf(response, text)) {
        report(R::VersionRequestFailed);
        return;
    }
    // Each version answer uses the signature answer sent just before it.
    const bool signatureArrived = m_signatureArrived;
    std::string signature;
    signature.swap(m_signature);
    m_signatureArrived = false;
    if (!tooLarge && text.size() <= kMaxVersionFile) {  // a larger one is refused below, as before
        const std::string why = trustRefusal(text, signatureArrived ? &signature : nullptr);
        if (!why.empty()) {
            engine::log("%s", why.c_str());
            report(R::VersionRequestFailed);
            return;
        }
    }
    report(R::ResponseSucceeded);
    if (tooLarge || text.size() > kMaxVersionFile) {
        if (tooLarge)
            engine::log("the version file was cut off as it arrived: more than the %zu a version file may have",
                        kMaxVersionFile);
        else  // a stored text
            engine::log("the version file has %zu bytes, more than the %zu a version file may have", text.size(),
                        kMaxVersionFile);
        report(R::VersionFileInvalid);
        return;
    }
    fputs("Http Test, dump data: ", stdout);
    fwrite(text.data(), 1, text.size(), stdout);
    report(R::BodyRead);
    fputc('\n', stdout);
    fflush(stdout);
    m_versionText = std::move(text);
    // A 304 reuses what is stored; a 200 replaces it once its run has completed.
    m_keepVersion = response->getResponseCode() != 304;
    m_versionEtag = m_keepVersion ? response->getHeader("ETag") : std::string();
    engine::log("dump data: %s", m_versionText.c_str());
    report(R::BeforeCheck);
    int result = check();
    if (result == 2) {
        report(R::PackagesFound);
        // A run still downloading, installing or waiting to retry is replaced: its
        // callbacks must not meet the new worker.
        m_downloader.reset();
        stopInstall();
        engine::Director::getInstance()->getScheduler()->unschedule(kRetryKey, this);
        ++m_run;
        joinWorker();
        m_worker = std::make_unique<engine::Worker>("update run");
        m_worker->post([this](const engine::StopToken&) { downloadAndUncompress(); });
        return;
    }
    if (result == 1) {
        report(R::NothingToInstall);
        onFinishUpdate();
    }
}

std::string UpdateEngine::trustRefusal(const std::string& text, const std::string* signature) const {
    const UpdateKeys keys = UpdateKeys::fromProfile();
    if (!keys.configured()) return std::string();
    engine::UserDefault* settings = engine::UserDefault::getInstance();
    // A newer app build starts its own line of releases (the check resets it too).
    const bool newBuild = static_cast<uint32_t>(settings->getIntegerForKey("app_svn_revision")) < m_svnRevision;
    const uint32_t floor = newBuild ? 0 : static_cast<uint32_t>(settings->getIntegerForKey(kReleaseFloorKey));
    return VersionFileTrust::refusal(text, signature, keys, floor, time(nullptr));
}

bool UpdateEngine::versionTextOf(engine::network::HttpResponse* response, std::string& text) {
    if (response->getResponseCode() != 304) {
        const std::vector<char>& body = response->getResponseDataRef();
        text.assign(body.begin(), body.end());
        return true;
    }
    // Only the stored text that was checked whole when its ETag was sent.
    if (!m_storedEtag.empty()) {
        text = m_storedText;
        return true;
    }
    engine::log("the server answered 304 Not Modified, but no version file is stored");
    return false;
}

void UpdateEngine::onSignature(engine::network::HttpResponse* response) {
    m_signatureArrived = response && response->isSucceed() && response->getResponseCode() == 200;
    m_signatureUnanswered =
        !response || (!response->isSucceed() && !response->passedLimit() && response->getResponseCode() < 400);
    m_signature.clear();
    if (!m_signatureArrived) {
        engine::log("the signature of the version file could not be fetched: %s",
                    response ? response->getErrorBuffer() : "no response");
        return;
    }
    const std::vector<char>& body = response->getResponseDataRef();
    m_signature.assign(body.begin(), body.end());
}

void UpdateEngine::storeAppliedVersion() {
    if (!m_keepVersion) return;
    m_keepVersion = false;
    const std::string path = versionCachePath();
    const std::string url = CGameConfig::getInstance()->GetString("update_url", "");
    if (m_versionEtag.empty() || m_versionEtag.size() > kMaxValidator ||
        !oneLine(m_versionEtag) || !oneLine(url)) {
        remove(path.c_str());  // nothing to revalidate it by
        return;
    }
    const std::string head = std::string(kVersionCacheHeader) + "\nurl " + url + "\netag " + m_versionEtag +
                             "\nsha256 " + versionCacheDigest(url, m_versionEtag, m_versionText) + "\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), m_versionText.begin(), m_versionText.end());
    if (!engine::FileUtils::getInstance()->writeDataToFile(bytes, path)) {
        engine::log("can not store the version file in %s", path.c_str());
        remove(path.c_str());
    }
}

int UpdateEngine::check() {
    report(R::CheckStarted);
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(m_versionText.data(), m_versionText.size()) != tinyxml2::XML_SUCCESS) {
        engine::log("can not parse version file content, error code is %d", static_cast<int>(doc.ErrorID()));
        report(R::VersionFileInvalid);
        return 0;
    }
    report(R::Parsed);
    const tinyxml2::XMLElement* root = doc.RootElement();
    // "verison" is spelled so: the version files the update server serves name it so.
    if (root && intAttribute(root, "verison") != 0) {
        report(R::NewAppRequired);
        return 0;
    }
    report(R::RootAccepted);
    if (!root || root->NoChildren()) return 1;

    // Directory paths are kept whole: a path cut to a fixed buffer would name another place.
    const std::string patchRoot = this->patchRoot();
    createDirectory(patchRoot.c_str());
    report(R::PatchRootCreated);

    engine::UserDefault* settings = engine::UserDefault::getInstance();
    if (static_cast<uint32_t>(settings->getIntegerForKey("app_svn_revision")) < m_svnRevision) {
        report(R::NewAppBuild);
        settings->setIntegerForKey("release_num", 0);
        settings->setIntegerForKey(kReleaseFloorKey, 0);
        settings->setIntegerForKey("app_svn_revision", static_cast<int>(m_svnRevision));
    }
    report(R::BuildTested);

    uint32_t base = static_cast<uint32_t>(settings->getIntegerForKey("release_num"));
    const char* appSubText = CGameConfig::getInstance()->GetString("cur_sub_release", "329");
    uint32_t appSub = appSubRelease(appSubText);
    uint32_t last = base;
    int result = 1;
    engine::FileUtils* files = engine::FileUtils::getInstance();

    for (const tinyxml2::XMLElement* version = root->FirstChildElement("version"); version;
         version = version->NextSiblingElement("version")) {
        report(R::VersionEntry);
        uint32_t value = intAttribute(version, "value");
        const std::string versionDir = patchRoot + std::to_string(value) + "/";
        createDirectory(versionDir.c_str());
        engine::log("add patch search path: %s.", versionDir.c_str());
        report(R::VersionDirCreated);
        if (value != 0) {
            report(R::NewAppRequired);
            return result;
        }
        report(R::VersionAccepted);
        m_currentDir = versionDir;
        m_patchDir = versionDir + "patch" + std::to_string(m_svnRevision) + "/";
        m_revisionDir = versionDir + "r" + std::to_string(m_svnRevision) + "/";
        createDirectory(m_patchDir.c_str());
        createDirectory(m_revisionDir.c_str());
        files->addSearchPath(m_patchDir, true);
        for (const char* sub : kPatchSubdirs) files->addSearchPath(m_patchDir + sub, true);
        files->addSearchPath(m_revisionDir, true);
        report(R::SearchPathsAdded);

        std::unique_ptr<UpdateItem> typeOne;
        for (const tinyxml2::XMLElement* patch = version->FirstChildElement("patch"); patch;
             patch = patch->NextSiblingElement("patch")) {
            report(R::PatchEntry);
            std::unique_ptr<UpdateItem> item = readItem(patch, 1);
            if (item->subRelease > appSub) {
                report(R::NewAppRequired);
                return result;
            }
            if (item->size == 0) continue;
            report(R::PatchSized);
            if (item->type == 1) {
                typeOne = std::move(item);  // only the last type-1 entry counts
            } else if (item->svnRelease > m_svnRevision && item->release > last) {
                m_totalBytes += item->size;
                last = item->release;
                m_queue.push_back(std::move(item));
            }
        }
        if (typeOne && static_cast<int32_t>(typeOne->release) > static_cast<int32_t>(base)) {
            m_totalBytes += typeOne->size;
            if (static_cast<int32_t>(typeOne->release) > static_cast<int32_t>(last)) {
                last = typeOne->release;
                m_queue.push_back(std::move(typeOne));
            } else {
                typeOne->release = base;
                m_queue.push_front(std::move(typeOne));
            }
        }
        report(R::BeforeRevisions);
        for (const tinyxml2::XMLElement* revision = version->FirstChildElement("revision"); revision;
             revision = revision->NextSiblingElement("revision")) {
            std::unique_ptr<UpdateItem> item = readItem(revision, 2);
            if (item->size != 0 && item->release > kRevisionFloor && item->subRelease > m_storedSubRelease) {
                m_totalBytes += item->size;
                last = item->release;
                m_queue.push_back(std::move(item));
            }
        }
        if (!m_queue.empty()) {
            m_patchCount = static_cast<uint32_t>(m_queue.size());
            m_currentDir = versionDir;
            engine::log("there is %d new version!", static_cast<int>(m_queue.size()));
            result = 2;
        }
        base = last;
    }
    return result;
}

// ---- main-thread queue ----

void UpdateEngine::post(std::function<void(UpdateEngine&)> step) {
    // Dropped when the scripts released the engine meanwhile.
    engine::Director::getInstance()->getScheduler()->performFunctionInMainThread(m_liveness, [this, step] {
        KeepAlive keep(this);
        step(*this);
    });
}

void UpdateEngine::postReport(UpdateReport code) {
    post([code](UpdateEngine& e) { e.OnError(static_cast<int>(code)); });
}

void UpdateEngine::postEvent(const char* name, engine::ScriptValueMap payload) {
    std::string event = name;
    post([event, payload](UpdateEngine& e) mutable { e.CallLua(event.c_str(), payload); });
}

void UpdateEngine::joinWorker() {
    if (!m_worker || std::this_thread::get_id() != m_mainThread) return;
    m_worker->finish();
    m_worker.reset();
}

// ---- download (worker for the first package, then main thread) ----

void UpdateEngine::downloadAndUncompress() {
    postReport(R::WorkerStarted);
    engine::ScriptValueMap start;
    start["FileTotal"] = engine::ScriptValue(m_patchCount);
    start["BytesTotal"] = engine::ScriptValue(m_totalBytes);
    postEvent("Start", start);
    downloadOne();
}

void UpdateEngine::downloadOne() {
    report(R::NextPackage);
    if (m_queue.empty()) return;
    m_current = m_queue.front().get();
    report(R::PathsPrepared);
    engine::ScriptValueMap payload;
    payload["data"] = engine::ScriptValue(m_current->file);
    postEvent("Download", payload);
    report(R::DownloadStarting);
    download();
}

bool UpdateEngine::download() {
    report(R::CreatingDownloader);
    // Destroying the previous downloader from inside its own callback is safe: the running
    // callback keeps its copies, queued ones are dropped.
    // Resumable: a package cut off by the network or a kill continues where it stopped.
    engine::network::DownloaderHints hints;
    hints.resume = true;
    // A package is the size its entry lists: a server that sends more is not sending that
    // package, and is cut off before it fills the storage.
    hints.maxBytes = m_current->size;
    m_downloader = std::make_unique<engine::network::Downloader>(hints);
    m_resumedFrom = 0;
    std::string destination = m_currentDir + kDownloadName;
    report(R::DestinationPrepared);
    // The download is written through no link on its way (the file itself is opened
    // without following one); a planted link fails it as a failed download.
    const std::string storage = CGameConfig::getInstance()->GetString("storagePath", "");
    const std::string link = storage.empty() ? std::string() : PackageInstall::linkOnTheWay(storage, m_currentDir);
    if (!link.empty()) {
        // As a downloader's error callback would: later, on the main thread.
        post([url = m_baseUrl + m_current->file, why = link + " is a symbolic link"](UpdateEngine& e) {
            e.onTaskError(url, kDownloadName, -1, 0, why);
        });
        return true;
    }
    // A link in the place of the downloader's working files is removed as the link it is,
    // as one in the place of the install's: the download then starts over.
    for (const char* suffix : {".tmp", ".tmp.resume"}) {
        const std::string working = destination + suffix;
        struct stat st;
        if (lstat(working.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && unlink(working.c_str()) == 0)
            engine::log("removed the symbolic link %s in the place of a working file", working.c_str());
    }
    m_downloader->onTaskResumed = [this](const engine::network::DownloadTask& task, int64_t offset) {
        m_resumedFrom = offset;
        engine::log("resuming %s from byte %lld", task.requestURL.c_str(), static_cast<long long>(offset));
    };
    m_downloader->onTaskProgress = [this](const engine::network::DownloadTask&, int64_t, int64_t total, int64_t) {
        onTaskProgress(total);
    };
    m_downloader->onFileTaskSuccess = [this](const engine::network::DownloadTask&) { onTaskSuccess(); };
    m_downloader->onTaskError = [this](const engine::network::DownloadTask& task, int code, int internal,
                                       const std::string& text) {
        onTaskError(task.requestURL, task.identifier, code, internal, text);
    };
    m_downloader->createDownloadFileTask(m_baseUrl + m_current->file, destination, kDownloadName);
    return true;
}

void UpdateEngine::onProgress(unsigned int loaded, unsigned int total) {
    engine::ScriptValueMap payload;
    payload["loaded"] = engine::ScriptValue(loaded);
    payload["total"] = engine::ScriptValue(total);
    postEvent("Progress", payload);
}

void UpdateEngine::onTaskProgress(int64_t totalReceived) {
    KeepAlive keep(this);
    joinWorker();
    report(R::DownloadProgress);
    const unsigned int received = static_cast<unsigned int>(totalReceived);
    onProgress(received, received);
}

void UpdateEngine::onTaskError(const std::string& url, const std::string& identifier, int code, int internal,
                               const std::string& text) {
    KeepAlive keep(this);
    joinWorker();
    report(R::DownloadError);
    engine::log("update Failed to download : %s, identifier(%s) error code(%d), internal error code(%d) desc(%s)",
                url.c_str(), identifier.c_str(), code, internal, text.c_str());
    postReport(R::DownloadFailed);
}

void UpdateEngine::onTaskSuccess() {
    KeepAlive keep(this);
    joinWorker();
    report(R::Downloaded);
    uncompressOne();
}

void UpdateEngine::afterInstall() {
    if (!m_current) {
        m_retryDelay = 0.0f;
        downloadOne();
        return;
    }
    if (m_resumedFrom > 0) {
        // The join of the two parts may be at fault rather than the package: once, the
        // whole file again at once, after the reports already queued.
        engine::log("installing %s failed after a resumed download; it is downloaded whole again",
                    m_current->file.c_str());
        m_resumedFrom = 0;
        remove((m_currentDir + kDownloadName).c_str());
        post([run = m_run](UpdateEngine& e) {
            if (e.m_run == run) e.downloadOne();  // not when a newer run has taken over
        });
        return;
    }
    // The install failed: the same package again, after a growing pause.
    m_retryDelay = m_retryDelay <= 0.0f ? kFirstRetryDelay : std::min(m_retryDelay * 2.0f, kLastRetryDelay);
    engine::log("installing %s failed; it is downloaded again in %g s", m_current->file.c_str(),
                static_cast<double>(m_retryDelay));
    runLater(kRetryKey, m_retryDelay, &UpdateEngine::downloadOne);
}

void UpdateEngine::runLater(const char* key, float seconds, void (UpdateEngine::*step)()) {
    engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
    scheduler->schedule(
        [this, scheduler, key, step](float) {
            scheduler->unschedule(key, this);
            KeepAlive keep(this);
            joinWorker();
            (this->*step)();
        },
        this, key, seconds, false);
}

// ---- install (main thread; the decode and the unpack on the install worker) ----

void UpdateEngine::uncompressOne() {
    if (!m_current) return;
    stopInstall();  // a new id: nothing of an earlier install is taken for this one
    report(R::InstallStarted);
    m_job.file = m_current->file;
    m_job.targetDir = m_current->kind == 2 ? m_revisionDir : m_patchDir;
    m_job.downloaded = m_currentDir + kDownloadName;
    m_job.decoded = m_currentDir + kDecodedName;
    report(R::BeforeDecode);
    m_install = std::make_unique<PackageInstall>(patchRoot());
    const PackageInstall::Package package = {m_current->file, m_current->sig, m_current->sha256};
    runInstallStep([downloaded = m_job.downloaded, decoded = m_job.decoded,
                    package](PackageInstall& install) { return install.decode(downloaded, decoded, package); },
                   &UpdateEngine::onDecoded);
}

void UpdateEngine::runInstallStep(std::function<bool(PackageInstall&)> step, void (UpdateEngine::*then)(bool)) {
    // One thread: the steps of an install run in the order they are posted.
    if (!m_installWorker) m_installWorker = std::make_unique<engine::Worker>("update install");
    auto job = [this, install = m_install.get(), id = m_installId, step = std::move(step),
                then](const engine::StopToken&) {
        const bool ok = step(*install);  // the last use of `install` here: the result may end it
        post([id, then, ok](UpdateEngine& e) {
            if (e.m_installId == id) (e.*then)(ok);  // else stopped, or replaced by a newer run
        });
    };
    m_installWorker->post(std::move(job));  // refused only once stopped, and stopInstall drops a stopped one
}

void UpdateEngine::onDecoded(bool ok) {
    if (!ok) {
        m_install.reset();
        postUncompress();
        postReport(R::InstallFailed);
        afterInstall();
        return;
    }
    report(R::BeforeUnpack);
    runInstallStep([decoded = m_job.decoded, target = m_job.targetDir](
                       PackageInstall& install) { return install.unpack(decoded, target); },
                   &UpdateEngine::onUnpacked);
}

void UpdateEngine::onUnpacked(bool ok) {
    m_install.reset();
    const std::string& downloaded = m_job.downloaded;
    const std::string& decoded = m_job.decoded;
    if (!ok) {
        engine::log("Error when uncompress %s.", decoded.c_str());
        remove(decoded.c_str());  // the disk may be full: keep only the download
        postUncompress();
        postReport(R::InstallFailed);
        afterInstall();
        return;
    }
    m_installedBytes += m_current->size;
    report(R::Unpacked);
    postUncompress();
    engine::ScriptValueMap installed;
    installed["bytesLoaded"] = engine::ScriptValue(m_installedBytes);
    postEvent("Installed", installed);

    std::unique_ptr<UpdateItem> done;
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->get() != m_current) continue;
        done = std::move(*it);
        m_queue.erase(it);
        break;
    }
    if (remove(downloaded.c_str()) != 0) engine::log("can not remove downloaded zip file %s", downloaded.c_str());
    if (remove(decoded.c_str()) != 0) engine::log("can not remove downloaded tea zip file %s", decoded.c_str());
    engine::log("num patch:%d", static_cast<int>(m_queue.size()));
    if (m_queue.empty()) {
        report(R::QueueEmpty);
        m_newRelease = m_current->release;
        m_newSubRelease = m_current->subRelease;
        report(R::ReleasesTaken);
        post([](UpdateEngine& e) { e.saveReleases(); });
    }
    m_current = nullptr;  // `done` deletes the item
    afterInstall();
}

void UpdateEngine::postUncompress() {
    engine::ScriptValueMap uncompressing;
    uncompressing["data"] = engine::ScriptValue(m_job.file);
    postEvent("Uncompress", uncompressing);
}

void UpdateEngine::stopInstall() {
    if (m_install) m_install->stop();
    m_installWorker.reset();  // stops it: waits for the step running, drops the rest
    m_install.reset();
    ++m_installId;
}

std::string UpdateEngine::patchRoot() const {
    return std::string(CGameConfig::getInstance()->GetString("storagePath", "")) + "patch/";
}

bool UpdateEngine::xxteacDecode(const std::string& source, const std::string& target) {
    if (!m_install) m_install = std::make_unique<PackageInstall>(patchRoot());
    PackageInstall::Package package;
    if (m_current) package = {m_current->file, m_current->sig, m_current->sha256};
    return m_install->decode(source, target, package);
}

bool UpdateEngine::uncompress(const std::string& zipPath, const char* targetDir) {
    if (!m_install) m_install = std::make_unique<PackageInstall>(patchRoot());
    return m_install->unpack(zipPath, targetDir ? targetDir : "");
}

// ---- end of a run, join (main thread) ----

void UpdateEngine::saveReleases() {
    PackageInstall::holdForTest("save");
    report(R::SaveStarted);
    engine::UserDefault* settings = engine::UserDefault::getInstance();
    settings->setIntegerForKey("release_num", static_cast<int>(m_newRelease));
    if (m_newRelease > static_cast<uint32_t>(settings->getIntegerForKey(kReleaseFloorKey)))
        settings->setIntegerForKey(kReleaseFloorKey, static_cast<int>(m_newRelease));
    if (m_newSubRelease > m_storedSubRelease) {
        report(R::SubReleaseSaved);
        settings->setIntegerForKey("sub_release", static_cast<int>(m_newSubRelease));
    }
    report(R::BeforeFlush);
    if (!settings->flush()) engine::log("can not write the user settings %s", settings->filePath().c_str());
    report(R::Flushed);
    onFinishUpdate();
}

void UpdateEngine::onFinishUpdate() {
    storeAppliedVersion();
    report(R::Finishing);
    engine::ScriptValueMap payload;
    payload["data"] = engine::ScriptValue("");
    postEvent("Complete", payload);
}

void UpdateEngine::loadChunksFromZIP() {
    // The first copy along the search paths that may be loaded: with a key configured, a
    // copy in the writable directory must have been installed by a signed package.
    const std::string storage = CGameConfig::getInstance()->GetString("storagePath", "");
    engine::FileUtils* files = engine::FileUtils::getInstance();
    std::string path;
    for (const std::string& dir : files->getSearchPaths()) {
        const std::string candidate = dir + kGameArchive;
        if (!files->isFileExist(candidate)) continue;
        if (!PackageInstall::isTrustedArchive(storage, candidate)) continue;
        path = candidate;
        break;
    }
    engine::LuaEngine::getInstance()->getLuaStack()->loadChunksFromZIP(path.empty() ? kGameArchive : path.c_str());
}

void UpdateEngine::OnJoin() { loadChunksFromZIP(); }
