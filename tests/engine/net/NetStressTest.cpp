// The HTTP client and the downloader under load against a local server: many requests
// with their timeouts changed from another thread, the client destroyed with requests in
// flight, and several downloaders made and dropped on worker threads mid-transfer.
// Built for every tree; its point is the TSan run. Test main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/DownloadTask.h"
#include "engine/net/Downloader.h"
#include "engine/net/HttpClient.h"
#include "engine/net/HttpRequest.h"
#include "engine/net/HttpResponse.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

using namespace testing_support;
using engine::network::Downloader;
using engine::network::DownloadTask;
using engine::network::HttpClient;
using engine::network::HttpRequest;
using engine::network::HttpResponse;

namespace {

std::string bodyOf(int n) { return std::string(static_cast<size_t>(n) * 997 % 65536 + 1, static_cast<char>('a' + n % 26)); }

// "/n/<n>": bodyOf(n). "/slow": a first byte, then nothing until the server stops.
class Server {
public:
    Server() {
        _http.routes().Get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(bodyOf(std::stoi(req.matches[1])), "application/octet-stream");
        });
        _http.routes().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            _http.waitUnlessStopping(10);
            res.set_content("late", "text/plain");
        });
        _http.start();
    }
    std::string url(const std::string& path) const { return _http.url(path); }

private:
    LocalHttpServer _http;
};

TEST(NetStress, EveryRequestIsAnsweredWithItsBodyWhileTimeoutsChange) {
    Server server;
    HttpClient* client = HttpClient::getInstance();
    constexpr int kRequests = 150;
    std::map<int, std::string> bodies;
    std::atomic<bool> done{false};
    std::thread tuner([&] {  // the timeouts may be set from any thread
        for (int i = 0; !done; ++i) {
            client->setTimeoutForConnect(5 + i % 3);
            client->setTimeoutForRead(10 + i % 5);
            std::this_thread::yield();
        }
    });
    for (int n = 0; n < kRequests; ++n) {
        HttpRequest* request = HttpRequest::create();
        request->setUrl(server.url("/n/" + std::to_string(n)));
        request->setRequestType(HttpRequest::Type::GET);
        request->setResponseCallback([&bodies, n](HttpClient*, HttpResponse* response) {
            const std::vector<char>& b = response->getResponseDataRef();
            bodies[n] = response->isSucceed() ? std::string(b.begin(), b.end()) : "failed";
        });
        client->send(request);
    }
    const bool answered = runFramesUntil([&] { return bodies.size() == static_cast<size_t>(kRequests); }, 60);
    done = true;
    tuner.join();
    ASSERT_TRUE(answered) << bodies.size() << " answered";
    for (const auto& kv : bodies) EXPECT_EQ(bodyOf(kv.first), kv.second) << "request " << kv.first;
}

TEST(NetStress, DestroyingTheClientWithRequestsInFlightDropsTheirCallbacks) {
    Server server;
    for (int round = 0; round < 5; ++round) {
        int calls = 0;
        for (int n = 0; n < 20; ++n) {
            HttpRequest* request = HttpRequest::create();
            // One network thread performs them in order: the slow one holds those after it.
            request->setUrl(server.url(n == 6 ? "/slow" : "/n/" + std::to_string(n)));
            request->setResponseCallback([&calls](HttpClient*, HttpResponse*) { ++calls; });
            HttpClient::getInstance()->send(request);
        }
        ASSERT_TRUE(runFramesUntil([&] { return calls == 6; }, 10));
        HttpClient::destroyInstance();
        const int before = calls;
        runFramesUntil([] { return false; }, 0.1);
        EXPECT_EQ(before, calls) << "no callback after the client is gone";
    }
}

TEST(NetStress, DownloadersMadeAndDroppedOnWorkersFinishOrCleanUp) {
    Server server;
    TempDir dir;
    constexpr int kDownloaders = 4;
    constexpr int kFiles = 12;
    std::mutex mutex;  // guards finished
    std::map<std::string, int> finished;
    std::vector<std::unique_ptr<Downloader>> kept(kDownloaders);
    std::vector<std::thread> makers;
    for (int d = 0; d < kDownloaders; ++d) {
        makers.emplace_back([&, d] {
            // Made on a worker, as its owner may; the callbacks still run on the main thread.
            auto downloader = std::make_unique<Downloader>();
            downloader->onFileTaskSuccess = [&](const DownloadTask& task) {
                std::lock_guard<std::mutex> lock(mutex);
                ++finished[task.identifier];
            };
            downloader->onTaskError = [&](const DownloadTask& task, int, int, const std::string&) {
                std::lock_guard<std::mutex> lock(mutex);
                finished[task.identifier] += 100;
            };
            for (int f = 0; f < kFiles; ++f) {
                const std::string id = std::to_string(d) + "-" + std::to_string(f);
                downloader->createDownloadFileTask(server.url("/n/" + std::to_string(d * kFiles + f)),
                                                   dir / ("d" + id), id);
            }
            if (d % 2 == 0) {
                // Dropped at once on its worker: transfers abort, nothing is reported as done
                // that is not on disk.
                downloader->createDownloadFileTask(server.url("/slow"), dir / ("slow" + std::to_string(d)), "slow");
                downloader.reset();
            }
            kept[d] = std::move(downloader);
        });
    }
    for (std::thread& t : makers) t.join();
    auto count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto& kv : finished) n += kv.first[0] == '1' || kv.first[0] == '3' ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(runFramesUntil([&] { return count() == 2 * kFiles; }, 60));
    kept.clear();
    runFramesUntil([] { return false; }, 0.1);
    std::lock_guard<std::mutex> lock(mutex);
    for (int d = 0; d < kDownloaders; ++d) {
        for (int f = 0; f < kFiles; ++f) {
            const std::string id = std::to_string(d) + "-" + std::to_string(f);
            const std::string file = dir / ("d" + id);
            if (d % 2 == 1) {
                EXPECT_EQ(1, finished[id]) << id;
                EXPECT_EQ(bodyOf(d * kFiles + f), readFile(file)) << id;
            } else {
                EXPECT_FALSE(exists(file + ".tmp")) << id;
                if (finished.count(id)) EXPECT_EQ(bodyOf(d * kFiles + f), readFile(file)) << id;
            }
        }
        EXPECT_FALSE(exists(dir / ("slow" + std::to_string(d)) + ".tmp"));
    }
    EXPECT_EQ(0u, finished.count("slow"));
}

}  // namespace
