// A resumable download continued after its connection dropped: the rest is asked for
// from the kept bytes, progress and the announced size count the whole file, and the
// caller hears where it resumed. The test thread plays the main thread.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "NetTestSupport.h"
#include "engine/net/Downloader.h"

using engine::network::Downloader;
using engine::network::DownloaderHints;
using engine::network::DownloadTask;

namespace {

// "/file": the big body with an ETag, ranges under If-Range; the first answer closes
// after half the body.
class RangeServer {
public:
    // `ranges` false: every request is answered with the whole body, as by an origin that
    // found the file changed.
    explicit RangeServer(bool ranges = true) : _ranges(ranges) {
        _http.routes().Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
            const_cast<httplib::Request&>(req).ranges.clear();  // answered here, not by the library
            const std::string range = req.get_header_value("Range");
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _lastRange = range;
            }
            res.set_header("ETag", "\"v1\"");
            unsigned long long first = 0;
            size_t start = 0;
            res.status = 200;
            if (_ranges && sscanf(range.c_str(), "bytes=%llu-", &first) == 1 &&
                req.get_header_value("If-Range") == "\"v1\"") {
                start = static_cast<size_t>(first);
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                    std::to_string(_body.size() - 1) + "/" +
                                                    std::to_string(_body.size()));
            }
            const size_t cut = _requests++ == 0 ? _body.size() / 2 : _body.size();
            res.set_content_provider(_body.size() - start, "application/octet-stream",
                                     [this, start, cut](size_t offset, size_t length, httplib::DataSink& sink) {
                                         if (start + offset >= cut) return false;  // closes the connection
                                         size_t n = std::min(length, std::min<size_t>(cut - start - offset, 65536));
                                         return sink.write(_body.data() + start + offset, n);
                                     });
        });
        _http.start();
    }
    std::string url() const { return _http.url("/file"); }
    const std::string& body() const { return _body; }
    std::string lastRange() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _lastRange;
    }

private:
    const bool _ranges;
    const std::string _body = nettest::bigBody();
    std::atomic<int> _requests{0};
    mutable std::mutex _mutex;  // guards _lastRange
    std::string _lastRange;
    testing_support::LocalHttpServer _http;
};

struct Outcome {
    int successes = 0, errors = 0;
    int64_t resumedAt = -1, firstTotal = -1, lastTotal = 0, expected = 0, steps = 0;
    int internal = 0;
};

Outcome fetch(const std::string& url, const std::string& path, uint64_t maxBytes = 0) {
    DownloaderHints hints;
    hints.resume = true;
    hints.maxBytes = maxBytes;
    Downloader downloader(hints);
    Outcome o;
    downloader.onTaskResumed = [&](const DownloadTask&, int64_t offset) { o.resumedAt = offset; };
    downloader.onTaskProgress = [&](const DownloadTask&, int64_t step, int64_t total, int64_t expected) {
        if (o.firstTotal < 0) o.firstTotal = total;
        o.lastTotal = total;
        o.expected = expected;
        o.steps += step;
    };
    downloader.onFileTaskSuccess = [&](const DownloadTask&) { ++o.successes; };
    downloader.onTaskError = [&](const DownloadTask&, int, int internal, const std::string&) {
        ++o.errors;
        o.internal = internal;
    };
    downloader.createDownloadFileTask(url, path, "file");
    EXPECT_TRUE(testing_support::runFramesUntil([&] { return o.successes + o.errors > 0; }));
    return o;
}

}  // namespace

TEST(DownloaderResume, DroppedTransferContinuesFromTheKeptBytes) {
    RangeServer server;
    testing_support::TempDir dir;
    const std::string path = dir / "file.bin";
    const int64_t size = static_cast<int64_t>(server.body().size());

    Outcome cut = fetch(server.url(), path);
    EXPECT_EQ(1, cut.errors);
    const int64_t kept = static_cast<int64_t>(testing_support::readFile(path + ".tmp").size());
    ASSERT_EQ(size / 2, kept);

    Outcome rest = fetch(server.url(), path);
    ASSERT_EQ(1, rest.successes);
    EXPECT_EQ("bytes=" + std::to_string(kept) + "-", server.lastRange());
    EXPECT_EQ(kept, rest.resumedAt);
    EXPECT_GT(rest.firstTotal, kept);  // totals count the kept bytes, steps only the new ones
    EXPECT_EQ(size, rest.lastTotal);
    EXPECT_EQ(size, rest.expected);
    EXPECT_EQ(size - kept, rest.steps);
    EXPECT_TRUE(testing_support::readFile(path) == server.body());
    EXPECT_FALSE(testing_support::exists(path + ".tmp"));
    EXPECT_FALSE(testing_support::exists(path + ".tmp.resume"));
}

// The limit is the whole file's: the bytes kept from before count against it.
TEST(DownloaderResume, TheKeptBytesCountAgainstTheLimit) {
    RangeServer server;
    testing_support::TempDir dir;
    const std::string path = dir / "file.bin";
    const uint64_t size = server.body().size();
    ASSERT_EQ(1, fetch(server.url(), path).errors);  // cut after half

    Outcome over = fetch(server.url(), path, size - 1);
    EXPECT_EQ(1, over.errors);
    EXPECT_EQ(CURLE_FILESIZE_EXCEEDED, over.internal);
    EXPECT_FALSE(testing_support::exists(path));

    Outcome exact = fetch(server.url(), path, size);
    ASSERT_EQ(1, exact.successes);
    EXPECT_TRUE(testing_support::readFile(path) == server.body());
}

// A whole file sent in answer to a range replaces the kept bytes, so the whole limit is
// its own: it is not cut at what the kept bytes left of it.
TEST(DownloaderResume, AWholeFileInsteadOfTheRestHasTheWholeLimit) {
    RangeServer server(false);
    testing_support::TempDir dir;
    const std::string path = dir / "file.bin";
    const uint64_t size = server.body().size();
    ASSERT_EQ(1, fetch(server.url(), path).errors);  // cut after half, kept with its record
    ASSERT_TRUE(testing_support::exists(path + ".tmp.resume"));

    Outcome whole = fetch(server.url(), path, size);
    ASSERT_EQ(1, whole.successes);
    EXPECT_EQ(-1, whole.resumedAt);
    EXPECT_TRUE(testing_support::readFile(path) == server.body());
}
