// The hot update run: request, version check, package queue, download, integrity checks,
// decoding and unpacking, saved release numbers. Main thread, except the worker of each
// run (downloadAndUncompress and the first download), which only posts and starts a task.
#include "update/UpdateEngine.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <tinyxml2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/CGameConfig.h"
#include "app/GameSecrets.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/io/FileUtils.h"
#include "engine/io/UserDefault.h"
#include "engine/io/Xxtea.h"
#include "engine/io/ZipReader.h"
#include "engine/net/Downloader.h"
#include "engine/net/HttpClient.h"
#include "engine/net/HttpRequest.h"
#include "engine/net/HttpResponse.h"
#include "engine/script/LuaEngine.h"
#include "update/CValue.h"

namespace {

const char* const kRevisionFile = "revision.ccz";
const char* const kGameArchive = "res/game.ccz";
const char* const kDownloadName = "temp.ccz";
const char* const kDecodedName = "xxtea_temp.ccz";
const char* const kRequestTag = "GET test";
const unsigned int kCopyChunk = 8192;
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

// A name that stays inside the unpack directory: not absolute, no ".." component.
bool staysInside(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        size_t end = slash == std::string::npos ? name.size() : slash;
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

// A downloaded package mapped read-only: checked and decoded in place, with no copy of a
// package that may be tens of megabytes.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile() {
        if (_data) munmap(_data, _size);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool open(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st;
        bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (ok && st.st_size > 0) {
            void* data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            ok = data != MAP_FAILED;
            if (ok) {
                _data = data;
                _size = static_cast<size_t>(st.st_size);
            }
        }
        ::close(fd);
        return ok;
    }
    const uint8_t* data() const { return static_cast<const uint8_t*>(_data); }
    size_t size() const { return _size; }

private:
    void* _data = nullptr;
    size_t _size = 0;
};

bool writeBytes(const std::string& path, const uint8_t* data, size_t length) {
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return false;
    bool ok = length == 0 || fwrite(data, 1, length, out) == length;
    return (fclose(out) == 0) && ok;
}

bool decodeHex(const std::string& hex, unsigned char* out, size_t length) {
    size_t written = 0;
    return sodium_hex2bin(out, length, hex.data(), hex.size(), nullptr, &written, nullptr) == 0 &&
           written == length;
}

}  // namespace

UpdateEngine::UpdateEngine() : m_alive(std::make_shared<bool>(true)), m_mainThread(std::this_thread::get_id()) {}

UpdateEngine::~UpdateEngine() {
    engine::log("UpdateEngine::~UpdateEngine");
    joinWorker();
    *m_alive = false;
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

bool UpdateEngine::createDirectory(const char* path) { return path && engine::FileUtils::createDirectory(path); }

// ---- request and check (main thread) ----

void UpdateEngine::update() {
    KeepAlive keep(this);  // a listener of 101 may drop the scripts' last count
    OnError(101);
    srand(static_cast<unsigned int>(time(nullptr)));
    int n = rand();
    const char* updateUrl = CGameConfig::getInstance()->GetString("update_url", "");
    std::string url = std::string(updateUrl) + "?rand=" + std::to_string(n);

    engine::network::HttpRequest* request = engine::network::HttpRequest::create();
    request->setUrl(url);
    request->setRequestType(engine::network::HttpRequest::Type::GET);
    request->setTag(kRequestTag);
    std::shared_ptr<bool> alive = m_alive;
    request->setResponseCallback(
        [alive, this](engine::network::HttpClient* client, engine::network::HttpResponse* response) {
            if (!*alive) return;  // released by the scripts while the request was out
            onHttpRequestCompleted(client, response);
        });
    engine::network::HttpClient* client = engine::network::HttpClient::getInstance();
    client->setTimeoutForConnect(1);
    client->setTimeoutForRead(1);
    client->send(request);
    OnError(102);
}

void UpdateEngine::onHttpRequestCompleted(engine::network::HttpClient* client,
                                          engine::network::HttpResponse* response) {
    KeepAlive keep(this);
    joinWorker();
    OnError(103);
    if (!response) {
        OnError(1);
        return;
    }
    OnError(104);
    engine::network::HttpRequest* request = response->getHttpRequest();
    if (request && !request->getTag().empty()) engine::log("%s completed", request->getTag().c_str());
    OnError(105);
    engine::log("response code: %d", static_cast<int>(response->getResponseCode()));
    if (!response->isSucceed()) {
        engine::log("response failed");
        engine::log("error buffer: %s", client ? client->getErrorBuffer() : response->getErrorBuffer());
        OnError(1);
        return;
    }
    OnError(106);
    const std::vector<char>& body = response->getResponseDataRef();
    fputs("Http Test, dump data: ", stdout);
    fwrite(body.data(), 1, body.size(), stdout);
    OnError(107);
    fputc('\n', stdout);
    fflush(stdout);
    m_versionText.assign(body.begin(), body.end());
    engine::log("dump data: %s", m_versionText.c_str());
    OnError(108);
    int result = check();
    if (result == 2) {
        OnError(109);
        // A run still downloading is replaced: its callbacks must not meet the new worker.
        m_downloader.reset();
        m_worker = std::thread(&UpdateEngine::downloadAndUncompress, this);
        return;
    }
    if (result == 1) {
        OnError(110);
        onFinishUpdate();
    }
}

int UpdateEngine::check() {
    OnError(141);
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(m_versionText.data(), m_versionText.size()) != tinyxml2::XML_SUCCESS) {
        engine::log("can not parse version file content, error code is %d", static_cast<int>(doc.ErrorID()));
        OnError(2);
        return 0;
    }
    OnError(142);
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (root && intAttribute(root, "verison") != 0) {
        OnError(7);
        return 0;
    }
    OnError(143);
    if (!root || root->NoChildren()) return 1;

    // Directory paths are kept whole: a path cut to a fixed buffer would name another place.
    const std::string patchRoot = std::string(CGameConfig::getInstance()->GetString("storagePath", "")) + "patch/";
    createDirectory(patchRoot.c_str());
    OnError(144);

    engine::UserDefault* settings = engine::UserDefault::getInstance();
    if (static_cast<uint32_t>(settings->getIntegerForKey("app_svn_revision")) < m_svnRevision) {
        OnError(145);
        settings->setIntegerForKey("release_num", 0);
        settings->setIntegerForKey("app_svn_revision", static_cast<int>(m_svnRevision));
    }
    OnError(146);

    uint32_t base = static_cast<uint32_t>(settings->getIntegerForKey("release_num"));
    const char* appSubText = CGameConfig::getInstance()->GetString("cur_sub_release", "329");
    uint32_t appSub = static_cast<uint32_t>(static_cast<long long>(std::ceil(atof(appSubText))));
    uint32_t last = base;
    int result = 1;
    engine::FileUtils* files = engine::FileUtils::getInstance();

    for (const tinyxml2::XMLElement* version = root->FirstChildElement("version"); version;
         version = version->NextSiblingElement("version")) {
        OnError(147);
        uint32_t value = intAttribute(version, "value");
        const std::string versionDir = patchRoot + std::to_string(value) + "/";
        createDirectory(versionDir.c_str());
        engine::log("add patch search path: %s.", versionDir.c_str());
        OnError(148);
        if (value != 0) {
            OnError(7);
            return result;
        }
        OnError(149);
        m_currentDir = versionDir;
        m_patchDir = versionDir + "patch" + std::to_string(m_svnRevision) + "/";
        m_revisionDir = versionDir + "r" + std::to_string(m_svnRevision) + "/";
        createDirectory(m_patchDir.c_str());
        createDirectory(m_revisionDir.c_str());
        files->addSearchPath(m_patchDir, true);
        for (const char* sub : kPatchSubdirs) files->addSearchPath(m_patchDir + sub, true);
        files->addSearchPath(m_revisionDir, true);
        OnError(150);

        std::unique_ptr<UpdateItem> typeOne;
        for (const tinyxml2::XMLElement* patch = version->FirstChildElement("patch"); patch;
             patch = patch->NextSiblingElement("patch")) {
            OnError(151);
            std::unique_ptr<UpdateItem> item = readItem(patch, 1);
            if (item->subRelease > appSub) {
                OnError(7);
                return result;
            }
            if (item->size == 0) continue;
            OnError(152);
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
        OnError(153);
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
    std::shared_ptr<bool> alive = m_alive;
    UpdateEngine* self = this;
    engine::Director::getInstance()->getScheduler()->performFunctionInMainThread([alive, self, step] {
        if (!*alive) return;  // the scripts released the engine meanwhile
        KeepAlive keep(self);
        step(*self);
    });
}

void UpdateEngine::postReport(int code) {
    post([code](UpdateEngine& e) { e.OnError(code); });
}

void UpdateEngine::postEvent(const char* name, engine::ScriptValueMap payload) {
    std::string event = name;
    post([event, payload](UpdateEngine& e) mutable { e.CallLua(event.c_str(), payload); });
}

void UpdateEngine::joinWorker() {
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) m_worker.join();
}

// ---- download (worker for the first package, then main thread) ----

void UpdateEngine::downloadAndUncompress() {
    postReport(113);
    engine::ScriptValueMap start;
    start["FileTotal"] = engine::ScriptValue(m_patchCount);
    start["BytesTotal"] = engine::ScriptValue(m_totalBytes);
    postEvent("Start", start);
    downloadOne();
}

void UpdateEngine::downloadOne() {
    // The worker posts its reports; the main thread sends them at once.
    const bool onWorker = std::this_thread::get_id() != m_mainThread;
    auto report = [this, onWorker](int code) { onWorker ? postReport(code) : OnError(code); };
    report(114);
    if (m_queue.empty()) return;
    m_current = m_queue.front().get();
    report(115);
    engine::ScriptValueMap payload;
    payload["data"] = engine::ScriptValue(m_current->file);
    postEvent("Download", payload);
    report(116);
    download();
}

bool UpdateEngine::download() {
    const bool onWorker = std::this_thread::get_id() != m_mainThread;
    auto report = [this, onWorker](int code) { onWorker ? postReport(code) : OnError(code); };
    report(118);
    // Destroying the previous downloader from inside its own callback is safe: the running
    // callback keeps its copies, queued ones are dropped.
    m_downloader = std::make_unique<engine::network::Downloader>();
    std::string destination = m_currentDir + kDownloadName;
    report(119);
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
    OnError(120);
    const unsigned int received = static_cast<unsigned int>(totalReceived);
    onProgress(received, received);
}

void UpdateEngine::onTaskError(const std::string& url, const std::string& identifier, int code, int internal,
                               const std::string& text) {
    KeepAlive keep(this);
    joinWorker();
    OnError(122);
    engine::log("update Failed to download : %s, identifier(%s) error code(%d), internal error code(%d) desc(%s)",
                url.c_str(), identifier.c_str(), code, internal, text.c_str());
    postReport(5);
}

void UpdateEngine::onTaskSuccess() {
    KeepAlive keep(this);
    joinWorker();
    OnError(121);
    uncompressOne();
    downloadOne();
}

// ---- install (main thread) ----

void UpdateEngine::uncompressOne() {
    if (!m_current) return;
    OnError(123);
    engine::ScriptValueMap uncompressing;
    uncompressing["data"] = engine::ScriptValue(m_current->file);
    postEvent("Uncompress", uncompressing);
    const char* targetDir = m_current->kind == 2 ? m_revisionDir.c_str() : m_patchDir.c_str();
    const std::string downloaded = m_currentDir + kDownloadName;
    const std::string decoded = m_currentDir + kDecodedName;
    OnError(124);
    if (!xxteacDecode(downloaded, decoded)) {
        postReport(6);
        return;
    }
    OnError(125);
    if (!uncompress(decoded, targetDir)) {
        engine::log("Error when uncompress %s.", decoded.c_str());
        postReport(6);
        return;
    }
    m_installedBytes += m_current->size;
    OnError(126);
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
        OnError(127);
        m_newRelease = m_current->release;
        m_newSubRelease = m_current->subRelease;
        OnError(128);
        post([](UpdateEngine& e) { e.saveReleases(); });
    }
    m_current = nullptr;  // `done` deletes the item
}

bool UpdateEngine::verifyPackage(const uint8_t* bytes, size_t length, const UpdateItem& item) {
    if (sodium_init() < 0) {
        engine::log("can not start libsodium to check %s", item.file.c_str());
        return false;
    }
    if (!item.sha256.empty()) {
        unsigned char expected[crypto_hash_sha256_BYTES];
        unsigned char actual[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(actual, bytes, length);
        if (!decodeHex(item.sha256, expected, sizeof expected) ||
            sodium_memcmp(expected, actual, sizeof actual) != 0) {
            engine::log("package %s does not match its sha256", item.file.c_str());
            return false;
        }
    }
    const char* keyText = CGameConfig::getInstance()->GetString("update_pubkey", "");
    if (!*keyText) return true;  // no key in the profile: packages are not signed
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    if (!decodeHex(keyText, key, sizeof key)) {
        engine::log("update_pubkey is not an Ed25519 public key in hex; package %s refused", item.file.c_str());
        return false;
    }
    unsigned char signature[crypto_sign_BYTES];
    size_t signatureLength = 0;
    if (item.sig.empty() ||
        sodium_base642bin(signature, sizeof signature, item.sig.data(), item.sig.size(), nullptr, &signatureLength,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        signatureLength != sizeof signature) {
        engine::log("package %s carries no valid signature", item.file.c_str());
        return false;
    }
    if (crypto_sign_verify_detached(signature, bytes, length, key) != 0) {
        engine::log("package %s fails its signature check", item.file.c_str());
        return false;
    }
    return true;
}

bool UpdateEngine::xxteacDecode(const std::string& source, const std::string& target) {
    MappedFile package;
    if (!package.open(source)) {
        engine::log("can not read downloaded file %s", source.c_str());
        return false;
    }
    if (m_current && !verifyPackage(package.data(), package.size(), *m_current)) return false;
    remove(target.c_str());  // a leftover of an earlier failed install
    const std::string& sign = game::xxteaSign();
    bool ok;
    if (engine::Xxtea::hasSign(package.data(), package.size(), sign)) {
        // A rejected decryption leaves `plain` empty: the unpack then fails to open it.
        std::vector<uint8_t> plain;
        engine::Xxtea::decodeContent(package.data(), package.size(), game::xxteaKey(), sign, plain);
        ok = writeBytes(target, plain.data(), plain.size());
    } else {
        // A plain ZIP is used as downloaded: a second name for the same bytes, or a copy
        // where the file system has no hard links.
        ok = link(source.c_str(), target.c_str()) == 0 || writeBytes(target, package.data(), package.size());
    }
    if (!ok) engine::log("can not write decoded file %s", target.c_str());
    return ok;
}

bool UpdateEngine::uncompress(const std::string& zipPath, const char* targetDir) {
    std::unique_ptr<engine::ZipReader> zip = engine::ZipReader::openFile(zipPath);
    if (!zip) {
        engine::log("can not open downloaded zip file %s", zipPath.c_str());
        return false;
    }
    uint64_t count = 0;
    if (!zip->entryCount(count)) {
        engine::log("can not read file global info of %s", zipPath.c_str());
        return false;
    }
    engine::log("start uncompressing");
    const std::string target = targetDir ? targetDir : "";
    std::vector<char> buffer(kCopyChunk);
    for (uint64_t i = 0; i < count; ++i) {
        engine::ZipReader::EntryInfo info;
        if ((i == 0 && !zip->goToFirst()) || !zip->currentInfo(info)) {  // whole names: a cut one is another file
            engine::log("can not read file info");
            return false;
        }
        const std::string& name = info.name;
        if (!staysInside(name)) {
            engine::log("can not uncompress %s: it names a place outside %s", name.c_str(), target.c_str());
            return false;
        }
        const std::string fullPath = target + name;
        if (!name.empty() && name.back() == '/') {
            if (!createDirectory(fullPath.c_str())) {
                engine::log("can not create directory %s", fullPath.c_str());
                return false;
            }
        } else {
            for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
                const std::string dir = target + name.substr(0, slash);
                if (FILE* probe = fopen(dir.c_str(), "r")) {
                    fclose(probe);
                    continue;
                }
                if (!createDirectory(dir.c_str())) {
                    engine::log("can not create directory %s", dir.c_str());
                    return false;
                }
                engine::log("create directory %s", dir.c_str());
            }
            if (!zip->openCurrent()) {
                engine::log("can not open file %s", name.c_str());
                return false;
            }
            FILE* out = fopen(fullPath.c_str(), "wb");
            if (!out) {
                engine::log("can not open destination file %s", fullPath.c_str());
                zip->closeCurrent();
                return false;
            }
            for (;;) {
                int n = zip->readCurrent(buffer.data(), kCopyChunk);
                if (n < 0) {
                    engine::log("can not read zip file %s, error code is %d", name.c_str(), n);
                    fclose(out);
                    zip->closeCurrent();
                    return false;
                }
                if (n == 0) break;
                if (fwrite(buffer.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
                    engine::log("can not write destination file %s", fullPath.c_str());
                    fclose(out);
                    zip->closeCurrent();
                    return false;
                }
            }
            if (fclose(out) != 0) {
                engine::log("can not write destination file %s", fullPath.c_str());
                zip->closeCurrent();
                return false;
            }
        }
        zip->closeCurrent();
        if (i + 1 < count && !zip->goToNext()) {
            engine::log("can not read next file");
            return false;
        }
    }
    engine::log("end uncompressing");
    return true;
}

// ---- end of a run, join (main thread) ----

void UpdateEngine::saveReleases() {
    OnError(129);
    engine::UserDefault* settings = engine::UserDefault::getInstance();
    settings->setIntegerForKey("release_num", static_cast<int>(m_newRelease));
    if (m_newSubRelease > m_storedSubRelease) {
        OnError(130);
        settings->setIntegerForKey("sub_release", static_cast<int>(m_newSubRelease));
    }
    OnError(131);
    if (!settings->flush()) engine::log("can not write the user settings %s", settings->filePath().c_str());
    OnError(132);
    onFinishUpdate();
}

void UpdateEngine::onFinishUpdate() {
    OnError(112);
    engine::ScriptValueMap payload;
    payload["data"] = engine::ScriptValue("");
    postEvent("Complete", payload);
}

void UpdateEngine::loadChunksFromZIP() {
    std::string path = engine::FileUtils::getInstance()->fullPathForFilename(kGameArchive);
    engine::LuaEngine::getInstance()->getLuaStack()->loadChunksFromZIP(path.empty() ? kGameArchive : path.c_str());
}

void UpdateEngine::OnJoin() { loadChunksFromZIP(); }
