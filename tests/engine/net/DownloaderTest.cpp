// The engine's file downloader against a local cpp-httplib server: progress and rename,
// failures that leave no file, and a downloader destroyed from inside its own callback
// or in the middle of a transfer. The test thread plays the main thread.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "NetTestSupport.h"
#include "engine/net/Downloader.h"

using engine::network::Downloader;
using engine::network::DownloaderHints;
using engine::network::DownloadTask;
using testing_support::exists;

namespace {

// Filled by the callbacks that watch() sets, which run on the test thread while it runs frames, so
// the fields need no lock.
struct Events {
    int progressCalls = 0;
    int64_t progressSum = 0;
    int64_t lastTotal = 0;
    int64_t expected = 0;
    bool totalsGrow = true;
    int successes = 0;
    int errors = 0;
    int errorCode = 0;
    int internalCode = 0;
    std::string errorText;
    DownloadTask task;
    bool destinationComplete = false;  // seen from inside the success callback
};

// The callbacks keep the bare pointer, so the Events must stay in place for as long as frames may
// deliver to it.
void watch(Downloader& downloader, Events* events) {
    downloader.onTaskProgress = [events](const DownloadTask&, int64_t step, int64_t total,
                                         int64_t expected) {
        ++events->progressCalls;
        events->progressSum += step;
        // Has to come before lastTotal is overwritten. A repeated total is accepted; only a
        // falling one clears the flag.
        if (total < events->lastTotal) events->totalsGrow = false;
        events->lastTotal = total;
        events->expected = expected;
    };
    downloader.onFileTaskSuccess = [events](const DownloadTask& task) {
        ++events->successes;
        events->task = task;
        // Looked at inside the callback, because later it would not show the order: the rename
        // must be over before success is reported.
        events->destinationComplete =
            exists(task.storagePath) && !exists(task.storagePath + ".tmp");
    };
    downloader.onTaskError = [events](const DownloadTask& task, int code, int internal,
                                      const std::string& text) {
        ++events->errors;
        events->task = task;
        events->errorCode = code;
        events->internalCode = internal;
        events->errorText = text;
    };
}

// Each test gets a server and a directory of its own. Downloaders are locals of the test body, so
// they are gone before these members are destroyed.
class DownloaderTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir / name; }

    nettest::LocalServer server;
    testing_support::TempDir dir;
};

TEST_F(DownloaderTest, DownloadsWithThrottledProgressThenRenames) {
    auto downloader = std::make_unique<Downloader>();
    Events events;
    watch(*downloader, &events);
    const std::string url = server.url("/big");
    downloader->createDownloadFileTask(url, path("temp.ccz"), "temp.ccz");
    // Waits for an error as well as a success, so a failed download ends the wait at once and the
    // next check can print its text.
    ASSERT_TRUE(testing_support::runFramesUntil([&] { return events.successes + events.errors > 0; }));

    ASSERT_EQ(events.successes, 1) << events.errorText;
    EXPECT_EQ(events.task.requestURL, url);
    EXPECT_EQ(events.task.storagePath, path("temp.ccz"));
    EXPECT_EQ(events.task.identifier, "temp.ccz");
    EXPECT_TRUE(events.destinationComplete);
    EXPECT_EQ(testing_support::readFile(path("temp.ccz")), server.big());

    const auto size = static_cast<int64_t>(server.big().size());
    EXPECT_GE(events.progressCalls, 1);
    // 3 MB arrive in at least 190 curl writes; reports are spaced 50 ms apart.
    EXPECT_LT(events.progressCalls, 100);
    EXPECT_TRUE(events.totalsGrow);
    // Reports are throttled but must lose nothing: bytes that arrive between two reports belong to
    // the next step, and the last ones have to be reported too.
    EXPECT_EQ(events.progressSum, size);
    EXPECT_EQ(events.lastTotal, size);
    EXPECT_EQ(events.expected, size);
}

TEST_F(DownloaderTest, FailedDownloadsLeaveNoFile) {
    struct Failure {
        const char* name;
        std::string url;
        std::string destination;
        const char* previousContent;  // a file already at the destination, or null
        DownloaderHints hints;
        int errorCode;
        int internalCode;
    };
    const DownloaderHints defaults;
    // Shortens the first two hints only; the others keep their defaults. The stalled case needs
    // this to end within the wait below.
    const DownloaderHints impatient{1, 1};
    DownloaderHints capped;
    // 1048576 bytes, about a third of what "/big" sends, so the limit is passed in the middle of
    // the transfer.
    capped.maxBytes = 1 << 20;
    // What the internal code holds depends on the error code: the HTTP status for
    // ERROR_HTTP_STATUS, a curl result for ERROR_NETWORK, an errno value for ERROR_FILE_OP_FAILED,
    // and 0 for invalid parameters. A new case has to follow the same pairing.
    const std::vector<Failure> failures = {
        {"not found", server.url("/status/404"), path("a.ccz"), "old", defaults,
         DownloadTask::ERROR_HTTP_STATUS, 404},
        {"dropped mid-body", server.url("/drop"), path("b.ccz"), nullptr, defaults,
         DownloadTask::ERROR_NETWORK, CURLE_PARTIAL_FILE},
        {"refused", nettest::refusedUrl(), path("c.ccz"), nullptr, defaults,
         DownloadTask::ERROR_NETWORK, CURLE_COULDNT_CONNECT},
        {"stalled", server.url("/slow"), path("d.ccz"), nullptr, impatient,
         DownloadTask::ERROR_NETWORK, CURLE_OPERATION_TIMEDOUT},
        {"larger than its limit", server.url("/big"), path("g.ccz"), nullptr, capped,
         DownloadTask::ERROR_NETWORK, CURLE_FILESIZE_EXCEEDED},
        {"endless", server.url("/endless"), path("h.ccz"), nullptr, capped,
         DownloadTask::ERROR_NETWORK, CURLE_FILESIZE_EXCEEDED},
        {"missing directory", server.url("/bytes"), path("missing/e.ccz"), nullptr, defaults,
         DownloadTask::ERROR_FILE_OP_FAILED, ENOENT},
        {"empty URL", "", path("f.ccz"), nullptr, defaults, DownloadTask::ERROR_INVALID_PARAMS, 0},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        if (failure.previousContent) testing_support::writeFile(failure.destination, failure.previousContent);
        // New for each case, since the hints are given at construction and the counters must start
        // from zero.
        auto downloader = std::make_unique<Downloader>(failure.hints);
        Events events;
        watch(*downloader, &events);
        downloader->createDownloadFileTask(failure.url, failure.destination, "id");
        // Within 5 s: the stalled case must fail by its 1 s limit, not the server's 10 s.
        ASSERT_TRUE(testing_support::runFramesUntil([&] { return events.successes + events.errors > 0; }, 5.0));
        EXPECT_EQ(events.successes, 0);
        // Exactly one report per failed task. The empty URL is no exception: it arrives through
        // the same callback, with the task's identifier.
        EXPECT_EQ(events.errors, 1);
        EXPECT_EQ(events.errorCode, failure.errorCode);
        EXPECT_EQ(events.internalCode, failure.internalCode);
        EXPECT_FALSE(events.errorText.empty());
        EXPECT_EQ(events.task.identifier, "id");
        EXPECT_FALSE(exists(failure.destination + ".tmp"));
        // A failure must not touch what was there before: the old file keeps its content, and
        // where there was none, none appears.
        if (failure.previousContent)
            EXPECT_EQ(testing_support::readFile(failure.destination), failure.previousContent);
        else
            EXPECT_FALSE(exists(failure.destination));
    }
}

// A symlink where the working files go, put there by another program: nothing is written
// through it. On the temporary file the download fails and says so; on the resume record
// of a resumable download, the link is dropped, not followed.
TEST_F(DownloaderTest, NeverWritesThroughASymlinkedWorkingFile) {
    // A directory apart from the download's own, so that a write through the link would land
    // outside it, where "victim" shows it.
    testing_support::TempDir outside;
    testing_support::writeFile(outside / "victim", "untouched");
    ASSERT_EQ(symlink((outside / "victim").c_str(), path("temp.ccz.tmp").c_str()), 0);
    testing_support::LogCapture log;
    {
        auto downloader = std::make_unique<Downloader>();
        Events events;
        watch(*downloader, &events);
        downloader->createDownloadFileTask(server.url("/bytes"), path("temp.ccz"), "temp.ccz");
        ASSERT_TRUE(testing_support::runFramesUntil([&] { return events.successes + events.errors > 0; }));
        EXPECT_EQ(events.errors, 1);
        EXPECT_EQ(events.errorCode, DownloadTask::ERROR_FILE_OP_FAILED);
        // The errno that open() gives when it is told not to follow links and finds one. It tells
        // this refusal from other failures to open the file.
        EXPECT_EQ(events.internalCode, ELOOP);
        EXPECT_TRUE(log.contains("can not open " + path("temp.ccz.tmp")));
        EXPECT_FALSE(exists(path("temp.ccz")));
    }
    EXPECT_EQ(testing_support::readFile(outside / "victim"), "untouched");

    // This time the link takes the place of the resume record, not of the data, so the download
    // itself can still succeed.
    ASSERT_EQ(symlink((outside / "victim").c_str(), path("other.ccz.tmp.resume").c_str()), 0);
    DownloaderHints hints;
    // Needed for this half: the record belongs to resumable downloads, and with default hints the
    // link would not be in the way.
    hints.resume = true;
    auto downloader = std::make_unique<Downloader>(hints);
    Events events;
    watch(*downloader, &events);
    downloader->createDownloadFileTask(server.url("/bytes"), path("other.ccz"), "other.ccz");
    ASSERT_TRUE(testing_support::runFramesUntil([&] { return events.successes + events.errors > 0; }));
    EXPECT_EQ(events.successes, 1) << events.errorText;
    EXPECT_EQ(testing_support::readFile(path("other.ccz")), nettest::binaryBody());
    EXPECT_EQ(testing_support::readFile(outside / "victim"), "untouched");
}

TEST_F(DownloaderTest, ReplacingTheDownloaderFromItsOwnCallbackIsSafe) {
    std::unique_ptr<Downloader> current = std::make_unique<Downloader>();
    bool replaced = false;
    int lateCallbacks = 0;  // callbacks of the first downloader after it was destroyed
    std::string finishedInCallback, nextDone;

    current->onTaskProgress = [&](const DownloadTask&, int64_t, int64_t, int64_t) {
        if (replaced) ++lateCallbacks;
    };
    // Counts errors from before the replacement too, so a failure of either first download also
    // fails the test.
    current->onTaskError = [&](const DownloadTask&, int, int, const std::string&) { ++lateCallbacks; };
    // The capture lives only in this callback: it must outlive the downloader's destruction.
    current->onFileTaskSuccess = [&, label = std::make_shared<std::string>("done")](
                                     const DownloadTask& task) {
        // Reached if the second success of the first downloader is still delivered. It was already
        // queued when its owner was destroyed, and must be dropped.
        if (replaced) {
            ++lateCallbacks;
            return;
        }
        // Set before the destruction below, so that callbacks made while the old downloader goes
        // down are counted as well.
        replaced = true;
        // The new downloader is built first, then the assignment destroys the old one together
        // with the callback it holds. The lines after this still use `task`, `label` and the
        // captured references, so they work only if the caller keeps both callback and task alive
        // until it returns.
        current = std::make_unique<Downloader>();  // destroys the downloader running this
        finishedInCallback = task.identifier + " " + *label;
        current->onFileTaskSuccess = [&](const DownloadTask& next) { nextDone = next.identifier; };
        current->createDownloadFileTask(server.url("/bytes"), path("c"), "c");
    };
    current->createDownloadFileTask(server.url("/bytes"), path("a"), "a");
    current->createDownloadFileTask(server.url("/bytes"), path("b"), "b");

    // Both files land before the first frame, so both successes wait in the queue together.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Sleeps without running frames, so no callback can come yet. The files on disk are the only
    // sign here that the transfers are done.
    while (!(exists(path("a")) && exists(path("b"))) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A file appears at its rename, which may be shortly before its success is queued; the pause
    // gives both time to get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    ASSERT_TRUE(testing_support::runFramesUntil([&] { return nextDone == "c"; }));
    // Keeps frames going after "c" is done, to give a stray callback of the first downloader the
    // chance to show up.
    nettest::runFramesFor(0.2);
    // Two transfers may finish in either order, so either one may be the first to report.
    EXPECT_TRUE(finishedInCallback == "a done" || finishedInCallback == "b done") << finishedInCallback;
    EXPECT_EQ(lateCallbacks, 0);
    EXPECT_EQ(testing_support::readFile(path("c")), nettest::binaryBody());
}

TEST_F(DownloaderTest, DestroyingMidTransferStopsAtOnceAndRemovesTheTemporaryFile) {
    auto downloader = std::make_unique<Downloader>();
    Events events;
    watch(*downloader, &events);
    downloader->createDownloadFileTask(server.url("/slow"), path("slow.ccz"), "slow");
    // The temporary file shows that the transfer has really begun. Destroying the downloader
    // earlier would test only a task that had not started.
    ASSERT_TRUE(testing_support::runFramesUntil([&] { return exists(path("slow.ccz.tmp")); }));

    auto start = std::chrono::steady_clock::now();
    downloader.reset();
    // Well under the 10 s the server takes, so a destructor that waits for the answer to end is
    // noticed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Checked right after reset() and before further frames, so the removal has to be finished
    // when the destructor returns.
    EXPECT_FALSE(exists(path("slow.ccz.tmp")));
    EXPECT_FALSE(exists(path("slow.ccz")));
    nettest::runFramesFor(0.2);
    // Neither the frames run while waiting nor those after the destruction may have delivered
    // anything, progress included.
    EXPECT_EQ(events.successes + events.errors + events.progressCalls, 0);
}

}  // namespace
