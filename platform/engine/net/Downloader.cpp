// The file downloader. Each task runs as one job of the downloader's worker, through a
// Transfer that the destructor's stop ends at once. Transfers belong to the job's thread;
// results go through post(), whose queued functions check the downloader's liveness. The
// working files are opened without following symlinks, so a link put there by another
// program can not make the download write elsewhere.
#include "engine/net/Downloader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/io/ConfinedPath.h"
#include "engine/net/Transfer.h"

namespace engine {
namespace network {

namespace {
constexpr std::chrono::milliseconds kProgressInterval(50);
constexpr unsigned kSideBySide = 4;  // tasks of one downloader transferred at once
const char* const kResumeHeader = "valdor-resume 1";

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// Of a regular file itself: a symlink there counts as no file.
int64_t fileSize(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

// A working file opened as a stream without following a symlink; null with errno.
FILE* openWorkingFile(const std::string& path, int flags, const char* mode) {
    const int fd = engine::ConfinedPath::openNoFollow(path, flags);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, mode);
    if (!file) close(fd);
    return file;
}

// The record beside a kept partial file: which URL it came from and the validator its
// response had. Each line ends with a newline, so a record cut by a kill is not read.
bool readResumeRecord(const std::string& path, const std::string& url, std::string& validator) {
    std::string text;
    if (FILE* in = openWorkingFile(path, O_RDONLY, "rb")) {
        char chunk[512];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, n);
        std::fclose(in);
    }
    const std::string head = std::string(kResumeHeader) + "\nurl " + url + "\nif-range ";
    if (text.size() <= head.size() + 1 || text.compare(0, head.size(), head) != 0 || text.back() != '\n')
        return false;
    validator = text.substr(head.size(), text.size() - head.size() - 1);
    return !validator.empty() && validator.find_first_of("\r\n") == std::string::npos;
}

bool writeResumeRecord(const std::string& path, const std::string& url, const std::string& validator) {
    const std::string text = std::string(kResumeHeader) + "\nurl " + url + "\nif-range " + validator + "\n";
    FILE* out = openWorkingFile(path, O_WRONLY | O_CREAT | O_TRUNC, "wb");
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
    std::shared_ptr<const DownloadTask> task;
    std::string tempPath;
    std::string resumePath;  // the record that lets a later transfer continue tempPath
    engine::network::Transfer* transfer = nullptr;  // the one performing it
    FILE* file = nullptr;
    int64_t offset = 0;  // bytes kept from an earlier transfer that this one continues
    int64_t received = 0;
    int64_t reported = 0;
    std::chrono::steady_clock::time_point lastReport;  // epoch: the first bytes report at once
    bool bodyStarted = false;
    bool restartWhole = false;  // the answer to the range can not be appended to the kept bytes
    bool httpError = false;
    bool tooLarge = false;  // the body would take the file past the limit
    int fileErrno = 0;
    // Of the final response: each status line (a redirect, an interim answer) clears them.
    std::string etag, lastModified, contentRange;
};

Downloader::Downloader() : Downloader(DownloaderHints()) {}

Downloader::Downloader(const DownloaderHints& hints) : _hints(hints), _worker("download", kSideBySide) {}

Downloader::~Downloader() {
    // First, so nothing queued by this downloader starts from now on. A callback that
    // already took its copy runs on without touching this object.
    _liveness.end();
    // Transfers in progress end at once; tasks not started are dropped.
    _worker.stop();
}

std::shared_ptr<const DownloadTask> Downloader::createDownloadFileTask(const std::string& url,
                                                                      const std::string& storagePath,
                                                                      const std::string& identifier) {
    auto task = std::make_shared<const DownloadTask>(DownloadTask{url, storagePath, identifier});
    if (url.empty() || storagePath.empty()) {
        postError(task, DownloadTask::ERROR_INVALID_PARAMS, 0, "empty URL or storage path");
        return task;
    }
    _worker.post([this, task](const StopToken& stop) { runTask(task, stop); });
    return task;
}

void Downloader::runTask(const std::shared_ptr<const DownloadTask>& task, const StopToken& stop) {
    TransferPolicy policy;
    policy.name = "download";
    policy.connectTimeoutSeconds = _hints.connectTimeoutSeconds;
    policy.stallSeconds = std::max(0, _hints.stallTimeoutSeconds);
    // A single body is never more than the whole file; what it may add to the kept bytes
    // is known only from its status (a 206 continues them, a 200 replaces them), so the
    // file's own count is checked as the body arrives.
    policy.maxBodyBytes = _hints.maxBytes;
    engine::network::Transfer transfer(policy);
    bool mayResume = true;
    for (;;) {
        Transfer state;
        state.task = task;
        state.transfer = &transfer;
        state.tempPath = task->storagePath + ".tmp";
        state.resumePath = state.tempPath + ".resume";
        if (!startTransfer(state, mayResume)) return;
        transfer.setUrl(task->requestURL);
        transfer.onBody = [this, &state](const char* data, size_t bytes) { return writeBody(state, data, bytes); };
        transfer.onHeader = [this, &state](const std::string& line) { readHeader(state, line); };
        const engine::network::Transfer::Result result = transfer.perform(stop);
        if (result.end == engine::network::Transfer::End::Stopped) {
            abandonTransfer(state);  // the downloader is going: nobody to tell
            return;
        }
        if (!finishTransfer(state, static_cast<int>(result.end), result.curlCode, result.error)) return;
        mayResume = false;
    }
}

bool Downloader::startTransfer(Transfer& transfer, bool mayResume) {
    const auto& task = transfer.task;
    std::string validator;
    if (_hints.resume && mayResume && readResumeRecord(transfer.resumePath, task->requestURL, validator)) {
        const int64_t kept = fileSize(transfer.tempPath);
        // Kept bytes already at the limit can not be the start of an acceptable file.
        if (kept > 0 && (_hints.maxBytes == 0 || static_cast<uint64_t>(kept) < _hints.maxBytes)) {
            transfer.offset = kept;
            transfer.transfer->addHeader("Range: bytes=" + std::to_string(kept) + "-");
            transfer.transfer->addHeader("If-Range: " + validator);
        }
    }
    // A record is only ever beside the bytes it describes: it goes before they are replaced.
    if (transfer.offset == 0) std::remove(transfer.resumePath.c_str());
    transfer.file = transfer.offset > 0
                        ? openWorkingFile(transfer.tempPath, O_WRONLY | O_APPEND, "ab")
                        : openWorkingFile(transfer.tempPath, O_WRONLY | O_CREAT | O_TRUNC, "wb");
    if (!transfer.file) {
        const int error = errno;
        const std::string text = "can not open " + transfer.tempPath + ": " + std::strerror(error);
        engine::log("download of %s: %s", task->requestURL.c_str(), text.c_str());
        postError(task, DownloadTask::ERROR_FILE_OP_FAILED, error, text);
        return false;
    }
    return true;
}

bool Downloader::writeBody(Transfer& transfer, const char* data, size_t bytes) {
    if (transfer.transfer->status() >= 400) {
        // An error page is not the file: stop here rather than fetch it.
        transfer.httpError = true;
        return false;
    }
    if (!transfer.bodyStarted) {
        transfer.bodyStarted = true;
        if (!beginBody(transfer)) return false;
    }
    if (_hints.maxBytes > 0 && static_cast<uint64_t>(transfer.received) + bytes > _hints.maxBytes) {
        transfer.tooLarge = true;
        return false;
    }
    if (std::fwrite(data, 1, bytes, transfer.file) != bytes) {
        transfer.fileErrno = errno ? errno : EIO;
        return false;
    }
    transfer.received += static_cast<int64_t>(bytes);
    if (std::chrono::steady_clock::now() - transfer.lastReport >= kProgressInterval) reportProgress(transfer);
    return true;
}

void Downloader::readHeader(Transfer& transfer, const std::string& line) {
    if (line.compare(0, 5, "HTTP/") == 0) {
        transfer.etag.clear();
        transfer.lastModified.clear();
        transfer.contentRange.clear();
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    const std::string name = lowerCase(line.substr(0, colon));
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    const std::string value = start == std::string::npos ? std::string() : line.substr(start);
    if (name == "etag") transfer.etag = value;
    else if (name == "last-modified") transfer.lastModified = value;
    else if (name == "content-range") transfer.contentRange = value;
}

bool Downloader::beginBody(Transfer& transfer) {
    const long status = transfer.transfer->status();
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
    const int64_t expected = transfer.transfer->contentLength();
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

bool Downloader::finishTransfer(Transfer& transfer, int end, int curlCode, const std::string& error) {
    using End = engine::network::Transfer::End;
    const long status = transfer.transfer->status();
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
    } else if (transfer.tooLarge || static_cast<End>(end) == End::TooLarge) {
        code = DownloadTask::ERROR_NETWORK;
        internal = CURLE_FILESIZE_EXCEEDED;
        text = "the file passed its limit of " + std::to_string(_hints.maxBytes) + " bytes";
    } else if (static_cast<End>(end) != End::Done) {
        code = DownloadTask::ERROR_NETWORK;
        internal = curlCode;
        text = error;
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
