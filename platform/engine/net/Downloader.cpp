// The file downloader. Its transfer thread drives a curl multi handle, so its tasks run side
// by side and the destructor can wake a stalled transfer at once. Transfers belong to that
// thread; results go through post(), whose queued functions check the downloader's liveness.
#include "engine/net/Downloader.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "engine/base/Director.h"
#include "engine/net/CurlGlobal.h"

namespace engine {
namespace network {

namespace {
constexpr std::chrono::milliseconds kProgressInterval(50);
const char* const kResumeHeader = "valdor-resume 1";

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

int64_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

// The record beside a kept partial file: which URL it came from and the validator its
// response had. Each line ends with a newline, so a record cut by a kill is not read.
bool readResumeRecord(const std::string& path, const std::string& url, std::string& validator) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string head = std::string(kResumeHeader) + "\nurl " + url + "\nif-range ";
    if (text.size() <= head.size() + 1 || text.compare(0, head.size(), head) != 0 || text.back() != '\n')
        return false;
    validator = text.substr(head.size(), text.size() - head.size() - 1);
    return !validator.empty() && validator.find_first_of("\r\n") == std::string::npos;
}

bool writeResumeRecord(const std::string& path, const std::string& url, const std::string& validator) {
    const std::string text = std::string(kResumeHeader) + "\nurl " + url + "\nif-range " + validator + "\n";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && ok;
}

// The first byte of "bytes FIRST-LAST/LENGTH"; -1 when the header is not of that form.
int64_t rangeStart(const std::string& contentRange) {
    long long first = -1, last = -1;
    char slash = 0;
    if (std::sscanf(contentRange.c_str(), "bytes %lld-%lld%c", &first, &last, &slash) != 3 || slash != '/' ||
        last < first)
        return -1;
    return first;
}
}  // namespace

struct Downloader::Transfer {
    Downloader* owner = nullptr;
    std::shared_ptr<const DownloadTask> task;
    std::string tempPath;
    std::string resumePath;  // the record that lets a later transfer continue tempPath
    CURL* easy = nullptr;
    FILE* file = nullptr;
    curl_slist* headers = nullptr;
    int64_t offset = 0;  // bytes kept from an earlier transfer that this one continues
    int64_t received = 0;
    int64_t reported = 0;
    std::chrono::steady_clock::time_point lastReport;  // epoch: the first bytes report at once
    bool bodyStarted = false;
    bool restartWhole = false;  // the answer to the range can not be appended to the kept bytes
    bool httpError = false;
    int fileErrno = 0;
    // Of the final response: each status line (a redirect, an interim answer) clears them.
    std::string etag, lastModified, contentRange;
    char errorText[CURL_ERROR_SIZE] = {0};

    ~Transfer() { curl_slist_free_all(headers); }  // after the easy handle that used them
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
            if (auto transfer = startTransfer(task, true)) active.push_back(std::move(transfer));
        if (active.empty()) continue;

        int running = 0;
        curl_multi_perform(_multi, &running);
        int queued = 0;
        std::vector<std::shared_ptr<const DownloadTask>> restarts;
        while (CURLMsg* msg = curl_multi_info_read(_multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            for (auto it = active.begin(); it != active.end(); ++it) {
                if ((*it)->easy != msg->easy_handle) continue;
                if (finishTransfer(**it, msg->data.result)) restarts.push_back((*it)->task);
                active.erase(it);
                break;
            }
        }
        for (const auto& task : restarts)
            if (auto transfer = startTransfer(task, false)) active.push_back(std::move(transfer));
        if (!active.empty()) curl_multi_poll(_multi, nullptr, 0, 1000, nullptr);
    }
    for (auto& transfer : active) abandonTransfer(*transfer);
}

std::unique_ptr<Downloader::Transfer> Downloader::startTransfer(const std::shared_ptr<const DownloadTask>& task,
                                                                bool mayResume) {
    auto transfer = std::make_unique<Transfer>();
    transfer->owner = this;
    transfer->task = task;
    transfer->tempPath = task->storagePath + ".tmp";
    transfer->resumePath = transfer->tempPath + ".resume";
    std::string validator;
    if (_hints.resume && mayResume && readResumeRecord(transfer->resumePath, task->requestURL, validator)) {
        const int64_t kept = fileSize(transfer->tempPath);
        if (kept > 0) {
            transfer->offset = kept;
            transfer->headers = curl_slist_append(nullptr, ("Range: bytes=" + std::to_string(kept) + "-").c_str());
            transfer->headers = curl_slist_append(transfer->headers, ("If-Range: " + validator).c_str());
        }
    }
    // A record is only ever beside the bytes it describes: it goes before they are replaced.
    if (transfer->offset == 0) std::remove(transfer->resumePath.c_str());
    transfer->file = std::fopen(transfer->tempPath.c_str(), transfer->offset > 0 ? "ab" : "wb");
    if (!transfer->file) {
        int error = errno;
        postError(task, DownloadTask::ERROR_FILE_OP_FAILED, error,
                  "can not open " + transfer->tempPath + ": " + std::strerror(error));
        return nullptr;
    }
    transfer->easy = curl_easy_init();
    if (!transfer->easy) {
        std::fclose(transfer->file);
        transfer->file = nullptr;
        if (transfer->offset == 0) std::remove(transfer->tempPath.c_str());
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
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Downloader::readHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    if (transfer->headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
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
    if (!transfer->bodyStarted) {
        transfer->bodyStarted = true;
        if (!transfer->owner->beginBody(*transfer)) return 0;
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

size_t Downloader::readHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    std::string line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        transfer->etag.clear();
        transfer->lastModified.clear();
        transfer->contentRange.clear();
        return bytes;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return bytes;
    const std::string name = lowerCase(line.substr(0, colon));
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    const std::string value = start == std::string::npos ? std::string() : line.substr(start);
    if (name == "etag") transfer->etag = value;
    else if (name == "last-modified") transfer->lastModified = value;
    else if (name == "content-range") transfer->contentRange = value;
    return bytes;
}

bool Downloader::beginBody(Transfer& transfer) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (transfer.offset > 0) {
        if (status == 206) {
            if (rangeStart(transfer.contentRange) != transfer.offset) {
                transfer.restartWhole = true;  // not the rest of what is kept
                return false;
            }
            transfer.received = transfer.offset;
            transfer.reported = transfer.offset;
            auto task = transfer.task;
            const int64_t offset = transfer.offset;
            post([task, offset](Downloader& downloader) -> std::function<void()> {
                auto callback = downloader.onTaskResumed;
                if (!callback) return nullptr;
                return [callback, task, offset] { callback(*task, offset); };
            });
            return true;
        }
        // The whole file comes instead (If-Range found it changed, or no range support):
        // the kept bytes go first, then the record that described them is replaced.
        if (std::fflush(transfer.file) != 0 || ftruncate(fileno(transfer.file), 0) != 0) {
            transfer.fileErrno = errno ? errno : EIO;
            return false;
        }
        transfer.offset = 0;
    }
    if (!_hints.resume) return true;
    // A weak ETag never matches in If-Range, so the date is the better validator then.
    const bool strongTag = !transfer.etag.empty() && transfer.etag.compare(0, 2, "W/") != 0;
    const std::string validator = strongTag ? transfer.etag : transfer.lastModified;
    if (validator.empty() || !writeResumeRecord(transfer.resumePath, transfer.task->requestURL, validator))
        std::remove(transfer.resumePath.c_str());
    return true;
}

void Downloader::reportProgress(Transfer& transfer) {
    curl_off_t expected = -1;
    curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    const int64_t step = transfer.received - transfer.reported;
    const int64_t total = transfer.received;
    const int64_t announced = expected >= 0 ? expected + transfer.offset : -1;
    transfer.reported = transfer.received;
    transfer.lastReport = std::chrono::steady_clock::now();
    auto task = transfer.task;
    post([task, step, total, announced](Downloader& downloader) -> std::function<void()> {
        auto callback = downloader.onTaskProgress;
        if (!callback) return nullptr;
        return [callback, task, step, total, announced] { callback(*task, step, total, announced); };
    });
}

bool Downloader::finishTransfer(Transfer& transfer, int curlCode) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (transfer.offset > 0 && (transfer.restartWhole || status == 416)) {
        // The kept bytes can not be continued: they go, and the whole file is asked for.
        abandonTransfer(transfer);
        std::remove(transfer.resumePath.c_str());
        std::remove(transfer.tempPath.c_str());
        return true;
    }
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
        } else {
            std::remove(transfer.resumePath.c_str());
        }
    }
    abandonTransfer(transfer);  // closes the temporary file; removes it unless it may be resumed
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
    return false;
}

void Downloader::abandonTransfer(Transfer& transfer) {
    if (transfer.easy) {
        curl_multi_remove_handle(_multi, transfer.easy);
        curl_easy_cleanup(transfer.easy);
        transfer.easy = nullptr;
    }
    curl_slist_free_all(transfer.headers);
    transfer.headers = nullptr;
    if (transfer.file) {
        std::fclose(transfer.file);
        transfer.file = nullptr;
    }
    // Kept for a later transfer only beside a record of where the bytes came from.
    const bool resumable = _hints.resume && fileSize(transfer.tempPath) > 0 && fileSize(transfer.resumePath) > 0;
    if (!resumable) {
        std::remove(transfer.tempPath.c_str());  // gone already after a successful rename
        std::remove(transfer.resumePath.c_str());
    }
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
