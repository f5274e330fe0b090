// The engine's file downloader: each Downloader's tasks run side by side on its own engine
// worker, each through a Transfer that writes to destination + ".tmp" (never through a
// symlink) and renames on success; callbacks run on the main thread. Its owner (a
// std::unique_ptr) creates it on any thread and destroys it on the main thread, setting
// callbacks before tasks. With `resume`, an interrupted transfer is continued by a later one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/base/Liveness.h"
#include "engine/base/Worker.h"
#include "engine/net/DownloadTask.h"

namespace engine {
namespace network {

struct DownloaderHints {
    int connectTimeoutSeconds = 30;
    // A transfer that receives nothing for this long fails; a slow but moving one does not.
    // 0: no limit.
    int stallTimeoutSeconds = 60;
    // An interrupted transfer keeps destination + ".tmp" beside destination + ".tmp.resume"
    // (its URL and the response's ETag or Last-Modified). A later task for the same URL and
    // destination asks for the rest with Range, guarded by If-Range: a changed file, a 200
    // or a 416 answer start it over from the first byte. Without a validator the partial
    // file can not be trusted and is removed, as without `resume`.
    bool resume = false;
    // The most bytes the file may have, counted as they arrive (kept bytes of a resumed
    // transfer included); more fails the task with ERROR_NETWORK, CURLE_FILESIZE_EXCEEDED
    // and a text naming the limit. 0: no limit.
    uint64_t maxBytes = 0;
};

class Downloader {
public:
    Downloader();
    explicit Downloader(const DownloaderHints& hints);
    // Main thread. Safe at any time, also from inside one of this downloader's own callbacks: a callback
    // already running keeps its own copy of the function and the task and runs to its end;
    // queued callbacks are dropped; a transfer in progress is aborted and its temporary
    // file removed (kept for a later transfer with `resume`).
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Progress: bytes since the last report, bytes so far, bytes announced by the server
    // (-1 when it announced none). Reported at most every 50 ms, plus once at the end. A
    // resumed transfer counts the bytes kept from before in both totals, not in the step.
    std::function<void(const DownloadTask& task, int64_t bytesReceived, int64_t totalBytesReceived,
                       int64_t totalBytesExpected)>
        onTaskProgress;
    // The file is complete under task.storagePath.
    std::function<void(const DownloadTask& task)> onFileTaskSuccess;
    // errorCode is one of DownloadTask::ERROR_*; nothing is left under task.storagePath
    // by the failed transfer (a file that was there before is left untouched). A symlink
    // where the temporary file or its resume record goes fails the task, unfollowed.
    std::function<void(const DownloadTask& task, int errorCode, int errorCodeInternal,
                       const std::string& errorText)>
        onTaskError;
    // The server agreed to send the rest of an interrupted download from byte `offset`;
    // comes before the transfer's first progress report.
    std::function<void(const DownloadTask& task, int64_t offset)> onTaskResumed;

    // Starts downloading `url` into `storagePath`. Any thread, like the constructor.
    std::shared_ptr<const DownloadTask> createDownloadFileTask(const std::string& url,
                                                               const std::string& storagePath,
                                                               const std::string& identifier = "");

private:
    struct Transfer;  // one running task; worker thread only

    // Runs one task to its end on the worker, starting over once when a range is refused.
    void runTask(const std::shared_ptr<const DownloadTask>& task, const StopToken& stop);
    // `mayResume` false: from the first byte, whatever was kept of an earlier transfer.
    // False when the file could not be opened (reported).
    bool startTransfer(Transfer& transfer, bool mayResume);
    // True when the transfer must start over from the first byte (its range was refused).
    bool finishTransfer(Transfer& transfer, int end, int curlCode, const std::string& error);
    void abandonTransfer(Transfer& transfer);
    bool writeBody(Transfer& transfer, const char* data, size_t bytes);
    void readHeader(Transfer& transfer, const std::string& line);
    bool beginBody(Transfer& transfer);
    void reportProgress(Transfer& transfer);

    // Queues `bind` for the main thread. While this downloader is alive, bind picks the
    // callback to run and copies it; the copy runs on, even if it destroys the downloader.
    void post(std::function<std::function<void()>(Downloader&)> bind);
    void postError(const std::shared_ptr<const DownloadTask>& task, int code, int internal,
                   const std::string& text);

    const DownloaderHints _hints;
    // Ended at the start of the destructor; queued functions find it ended and do nothing.
    engine::Liveness _liveness;
    engine::Worker _worker;  // its threads start with the first task, stop with the destructor
};

}  // namespace network
}  // namespace engine
