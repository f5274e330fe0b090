// The hot update: fetches the version file (with its signature when the profile holds
// keys, revalidated by ETag, asked again when no answer came), puts the patch directories
// in front of the search paths, then downloads (resuming an interrupted package), checks,
// decodes and unpacks each missing package. Scripts own the engine (retain/release);
// everything runs on the main thread but two jobs on engine workers: the short one of each
// run, which only posts to the main-thread queue and starts the download, and the
// install's steps, which decode and unpack a package between frames.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/LuaDelegate.h"
#include "engine/base/Liveness.h"
#include "engine/scene/Node.h"
#include "update/UpdateReport.h"

class PackageInstall;

namespace engine {
class Worker;
namespace network {
class Downloader;
class HttpClient;
class HttpResponse;
}  // namespace network
}  // namespace engine

class UpdateEngine : public engine::Node, public LuaDelegate {
public:
    // One package of the version file.
    struct UpdateItem {
        uint32_t release = 0;
        uint32_t subRelease = 0;
        uint32_t svnRelease = 0;
        uint8_t kind = 1;  // 1 patch (unpacked into m_patchDir), 2 revision (m_revisionDir)
        uint8_t type = 0;
        std::string file;
        uint32_t size = 0;
        // Integrity data of the entry; empty when the version file gives none.
        std::string sig;     // base64 Ed25519 signature of the downloaded bytes
        std::string sha256;  // hex SHA-256 of the downloaded bytes
    };

    // Null when "revision.ccz" is missing or empty. Autoreleased.
    static UpdateEngine* create(const char* baseUrl);
    ~UpdateEngine() override;

    using engine::Node::init;
    virtual bool init(const char* baseUrl, const char* workDir);

    void update();
    void onHttpRequestCompleted(engine::network::HttpClient* client, engine::network::HttpResponse* response);
    // 0 stop, 1 nothing to install, 2 packages queued.
    int check();
    void OnError(int code);
    bool createDirectory(const char* path);

    void downloadAndUncompress();
    void downloadOne();
    bool download();
    void onProgress(unsigned int loaded, unsigned int total);
    // Starts the install of m_current; it goes on between frames, and its reports and events
    // come in the order of an install done at once.
    void uncompressOne();
    bool xxteacDecode(const std::string& source, const std::string& target);
    bool uncompress(const std::string& zipPath, const char* targetDir);
    void onFinishUpdate();
    void loadChunksFromZIP();
    void OnJoin();

protected:
    UpdateEngine();

private:
    // Queues `step` for the main thread; it is dropped when the engine is gone by then.
    void post(std::function<void(UpdateEngine&)> step);
    void postReport(UpdateReport code);
    // Sent at once on the main thread, posted from the worker.
    void report(UpdateReport code);
    std::string patchRoot() const;
    void postEvent(const char* name, engine::ScriptValueMap payload);
    // Waits for the worker of the last run; it never waits for the main thread, so this
    // is short. Every main-thread entry that touches the run's fields calls it first.
    void joinWorker();
    // Sends the version file request (after its signature's, with a key), revalidating the
    // stored version file when one was loaded whole.
    void sendVersionRequest();
    // When the answer (or its signature's) never came and attempts are left: sends the
    // request again after a pause and returns true; also when a 304 revalidated a stored
    // text that the signature does not vouch for: drops it and asks for the whole file.
    bool retryVersionRequest(engine::network::HttpResponse* response);
    // Empty when `text` may be used; otherwise why not: with "update_pubkey" set, the text
    // must carry a valid signature (`signature`, null when none came), not have expired,
    // and not list only releases below those installed since this app build.
    std::string trustRefusal(const std::string& text, const std::string* signature) const;
    // The version file's text for this response: its body, or the stored text after a
    // 304. False (with a log line) when a 304 finds nothing stored.
    bool versionTextOf(engine::network::HttpResponse* response, std::string& text);
    void onSignature(engine::network::HttpResponse* response);
    // Keeps the text and ETag of the version file of a run that ended with "Complete".
    void storeAppliedVersion();
    void onTaskProgress(int64_t totalReceived);
    void onTaskSuccess();
    void onTaskError(const std::string& url, const std::string& identifier, int code, int internal,
                     const std::string& text);
    void saveReleases();
    // The install's steps off the main thread: `step` runs on the install worker, then
    // `then` with its result on the main thread, unless the install was stopped meanwhile.
    void runInstallStep(std::function<bool(PackageInstall&)> step, void (UpdateEngine::*then)(bool));
    // Runs `step` once after `seconds`, under `key` (unscheduled by the destructor).
    void runLater(const char* key, float seconds, void (UpdateEngine::*step)());
    void onDecoded(bool ok);
    void onUnpacked(bool ok);
    // Sends the install's "Uncompress", once per install as it ends: an install done at once
    // sent its reports before that event reached the scripts.
    void postUncompress();
    // After an install ended: the next package, or the retry of this one.
    void afterInstall();
    // Stops an install in progress and waits for its worker; nothing more of it is reported.
    void stopInstall();

    uint32_t m_svnRevision = 0;
    uint32_t m_storedSubRelease = 0;
    uint32_t m_newRelease = 0;
    uint32_t m_newSubRelease = 0;
    uint32_t m_totalBytes = 0;
    uint32_t m_installedBytes = 0;
    uint32_t m_patchCount = 0;
    std::string m_versionText;
    std::string m_baseUrl;
    std::string m_currentDir;
    std::string m_patchDir;     // unpack directory of patch packages
    std::string m_revisionDir;  // unpack directory of revision packages
    std::deque<std::unique_ptr<UpdateItem>> m_queue;
    std::unique_ptr<engine::network::Downloader> m_downloader;
    UpdateItem* m_current = nullptr;  // an item of m_queue, or null

    std::unique_ptr<PackageInstall> m_install;  // the install of m_current, between decode and unpack
    // What the install in progress works on, fixed at its start.
    struct InstallJob {
        std::string downloaded, decoded, targetDir;
        std::string file;  // the package's name on the server
    } m_job;
    unsigned m_installId = 0;  // counts installs started or stopped; a result of an older one is dropped
    // Runs the install's steps; stopped (and dropped) before the main thread ends m_install.
    std::unique_ptr<engine::Worker> m_installWorker;
    int64_t m_resumedFrom = 0;                  // where the download of m_current continued an earlier one
    unsigned m_run = 0;                         // counts the runs that started downloading
    std::string m_versionQuery;                 // "?rand=N" of this run's version requests
    size_t m_versionAttempt = 0;                // version requests of this run made again
    std::string m_storedEtag, m_storedText;     // the stored version file, checked whole; "" when none
    bool m_signatureArrived = false;            // the last ".sig" answer came and succeeded
    bool m_signatureUnanswered = false;         // the last ".sig" request got no answer at all
    std::string m_signature;                    // its body, for the version answer that follows it
    bool m_keepVersion = false;                 // at "Complete", store m_versionText under m_versionEtag
    std::string m_versionEtag;                  // ETag of m_versionText's 200 answer; "" when it had none
    float m_retryDelay = 0.0f;                  // seconds before the last failed package is fetched again
    // Watched by every queued step and the HTTP callback; ended by the destructor.
    engine::Liveness m_liveness;
    std::thread::id m_mainThread;  // the creating thread, where reports go out at once
    // The run's worker; finished before the main thread uses the fields it uses.
    std::unique_ptr<engine::Worker> m_worker;
};
