// The file downloader. Its transfer thread drives a curl multi handle, so its tasks run side
// by side and the destructor can wake a stalled transfer at once. Transfers belong to that
// thread; results go through post(), whose queued functions check the downloader's liveness.
#include "engine/net/Downloader.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "engine/base/Director.h"
#include "engine/net/CurlGlobal.h"

namespace engine {
namespace network {

namespace {
constexpr std::chrono::milliseconds kProgressInterval(50);
}

struct Downloader::Transfer {
    Downloader* owner = nullptr;
    std::shared_ptr<const DownloadTask> task;
    std::string tempPath;
    CURL* easy = nullptr;
    FILE* file = nullptr;
    int64_t received = 0;
    int64_t reported = 0;
    std::chrono::steady_clock::time_point lastReport;  // epoch: the first bytes report at once
    bool httpError = false;
    int fileErrno = 0;
    char errorText[CURL_ERROR_SIZE] = {0};
};

Downloader::Downloader() : Downloader(DownloaderHints()) {}

Downloader::Downloader(const DownloaderHints& hints) : _hints(hints) {
    ensureCurlGlobalInit();
    _multi = curl_multi_init();
}

Downloader::~Downloader() {
    // First, so nothing queued by this downloader starts from now on. A callback that
    // already took its copy runs on without touching this object.
    _liveness.end();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _condition.notify_all();
    if (_multi) curl_multi_wakeup(_multi);
    // The thread never waits for the main thread, so this returns within one poll round.
    if (_thread.joinable()) _thread.join();
    if (_multi) curl_multi_cleanup(_multi);
}

std::shared_ptr<const DownloadTask> Downloader::createDownloadFileTask(const std::string& url,
                                                                      const std::string& storagePath,
                                                                      const std::string& identifier) {
    auto task = std::make_shared<const DownloadTask>(DownloadTask{url, storagePath, identifier});
    if (url.empty() || storagePath.empty()) {
        postError(task, DownloadTask::ERROR_INVALID_PARAMS, 0, "empty URL or storage path");
        return task;
    }
    if (!_multi) {
        postError(task, DownloadTask::ERROR_NETWORK, CURLE_FAILED_INIT, "can not create a curl handle");
        return task;
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _incoming.push_back(task);
        if (!_thread.joinable()) _thread = std::thread(&Downloader::transferLoop, this);
    }
    _condition.notify_one();
    curl_multi_wakeup(_multi);
    return task;
}

void Downloader::transferLoop() {
    std::vector<std::unique_ptr<Transfer>> active;
    for (;;) {
        std::vector<std::shared_ptr<const DownloadTask>> incoming;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            if (active.empty())
                _condition.wait(lock, [this] { return _stopping || !_incoming.empty(); });
            if (_stopping) break;
            incoming.swap(_incoming);
        }
        for (const auto& task : incoming)
            if (auto transfer = startTransfer(task)) active.push_back(std::move(transfer));
        if (active.empty()) continue;

        int running = 0;
        curl_multi_perform(_multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(_multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            for (auto it = active.begin(); it != active.end(); ++it) {
                if ((*it)->easy != msg->easy_handle) continue;
                finishTransfer(**it, msg->data.result);
                active.erase(it);
                break;
            }
        }
        if (!active.empty()) curl_multi_poll(_multi, nullptr, 0, 1000, nullptr);
    }
    for (auto& transfer : active) abandonTransfer(*transfer);
}

std::unique_ptr<Downloader::Transfer> Downloader::startTransfer(
    const std::shared_ptr<const DownloadTask>& task) {
    auto transfer = std::make_unique<Transfer>();
    transfer->owner = this;
    transfer->task = task;
    transfer->tempPath = task->storagePath + ".tmp";
    transfer->file = std::fopen(transfer->tempPath.c_str(), "wb");
    if (!transfer->file) {
        int error = errno;
        postError(task, DownloadTask::ERROR_FILE_OP_FAILED, error,
                  "can not open " + transfer->tempPath + ": " + std::strerror(error));
        return nullptr;
    }
    transfer->easy = curl_easy_init();
    if (!transfer->easy) {
        std::fclose(transfer->file);
        std::remove(transfer->tempPath.c_str());
        postError(task, DownloadTask::ERROR_NETWORK, CURLE_FAILED_INIT, "can not create a curl handle");
        return nullptr;
    }
    CURL* easy = transfer->easy;
    curl_easy_setopt(easy, CURLOPT_URL, task->requestURL.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(_hints.connectTimeoutSeconds));
    if (_hints.stallTimeoutSeconds > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(_hints.stallTimeoutSeconds));
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Downloader::writeToFile);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_multi_add_handle(_multi, easy);
    return transfer;
}

size_t Downloader::writeToFile(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        // An error page is not the file: stop here rather than fetch it.
        transfer->httpError = true;
        return 0;
    }
    if (std::fwrite(data, 1, bytes, transfer->file) != bytes) {
        transfer->fileErrno = errno ? errno : EIO;
        return 0;
    }
    transfer->received += static_cast<int64_t>(bytes);
    if (std::chrono::steady_clock::now() - transfer->lastReport >= kProgressInterval)
        transfer->owner->reportProgress(*transfer);
    return bytes;
}

void Downloader::reportProgress(Transfer& transfer) {
    curl_off_t expected = -1;
    curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    const int64_t step = transfer.received - transfer.reported;
    const int64_t total = transfer.received;
    const int64_t announced = expected;
    transfer.reported = transfer.received;
    transfer.lastReport = std::chrono::steady_clock::now();
    auto task = transfer.task;
    post([task, step, total, announced](Downloader& downloader) -> std::function<void()> {
        auto callback = downloader.onTaskProgress;
        if (!callback) return nullptr;
        return [callback, task, step, total, announced] { callback(*task, step, total, announced); };
    });
}

void Downloader::finishTransfer(Transfer& transfer, int curlCode) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    int code = DownloadTask::ERROR_NO_ERROR;
    int internal = 0;
    std::string text;
    if (transfer.httpError || status >= 400) {
        code = DownloadTask::ERROR_HTTP_STATUS;
        internal = static_cast<int>(status);
        text = "HTTP status " + std::to_string(status);
    } else if (transfer.fileErrno) {
        code = DownloadTask::ERROR_FILE_OP_FAILED;
        internal = transfer.fileErrno;
        text = "can not write " + transfer.tempPath + ": " + std::strerror(transfer.fileErrno);
    } else if (curlCode != CURLE_OK) {
        code = DownloadTask::ERROR_NETWORK;
        internal = curlCode;
        text = transfer.errorText[0] ? transfer.errorText
                                     : curl_easy_strerror(static_cast<CURLcode>(curlCode));
    }
    if (code == DownloadTask::ERROR_NO_ERROR) {
        if (transfer.received > transfer.reported) reportProgress(transfer);
        FILE* file = transfer.file;
        transfer.file = nullptr;
        if (std::fclose(file) != 0) {
            code = DownloadTask::ERROR_FILE_OP_FAILED;
            internal = errno;
            text = "can not write " + transfer.tempPath + ": " + std::strerror(internal);
        } else if (std::rename(transfer.tempPath.c_str(), transfer.task->storagePath.c_str()) != 0) {
            code = DownloadTask::ERROR_FILE_OP_FAILED;
            internal = errno;
            text = "can not rename " + transfer.tempPath + " to " + transfer.task->storagePath + ": " +
                   std::strerror(internal);
        }
    }
    abandonTransfer(transfer);  // closes and removes what is left of the temporary file
    if (code == DownloadTask::ERROR_NO_ERROR) {
        auto task = transfer.task;
        post([task](Downloader& downloader) -> std::function<void()> {
            auto callback = downloader.onFileTaskSuccess;
            if (!callback) return nullptr;
            return [callback, task] { callback(*task); };
        });
    } else {
        postError(transfer.task, code, internal, text);
    }
}

void Downloader::abandonTransfer(Transfer& transfer) {
    if (transfer.easy) {
        curl_multi_remove_handle(_multi, transfer.easy);
        curl_easy_cleanup(transfer.easy);
        transfer.easy = nullptr;
    }
    if (transfer.file) {
        std::fclose(transfer.file);
        transfer.file = nullptr;
    }
    std::remove(transfer.tempPath.c_str());  // gone already after a successful rename
}

void Downloader::post(std::function<std::function<void()>(Downloader&)> bind) {
    Director::getInstance()->getScheduler()->performFunctionInMainThread(_liveness, [this, bind] {
        std::function<void()> run = bind(*this);
        if (run) run();  // its own copies: it may destroy the downloader
    });
}

void Downloader::postError(const std::shared_ptr<const DownloadTask>& task, int code, int internal,
                           const std::string& text) {
    post([task, code, internal, text](Downloader& downloader) -> std::function<void()> {
        auto callback = downloader.onTaskError;
        if (!callback) return nullptr;
        return [callback, task, code, internal, text] { callback(*task, code, internal, text); };
    });
}

}  // namespace network
}  // namespace engine
