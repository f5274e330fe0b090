// The engine worker: order, side by side, finish and stop, and the stop that ends a job
// blocked in a transfer from a server that drips, also at the process's end. A local
// server on 127.0.0.1 plays the dripping peer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/Worker.h"
#include "engine/net/Transfer.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

using engine::StopToken;
using engine::Worker;
using engine::network::Transfer;
using Clock = std::chrono::steady_clock;

namespace {

// Waits (bounded) until `done` holds.
bool eventually(const std::function<bool()>& done, double seconds = 20) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct DripServer {
    DripServer() {
        http.addHostileRoutes();
        http.start();
    }
    testing_support::LocalHttpServer http;
};

}  // namespace

TEST(Worker, OneThreadRunsJobsInOrderAndFinishRunsWhatIsQueued) {
    Worker worker("order");
    std::mutex mutex;  // guards order, threads
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::atomic<bool> release{false};
    ASSERT_TRUE(worker.post([&](const StopToken&) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    for (int i = 0; i < 5; ++i)
        worker.post([&, i](const StopToken&) {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    EXPECT_TRUE(eventually([&] { return worker.load() == 6; }));  // the running one counts
    release = true;
    worker.finish();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (auto id : threads) EXPECT_EQ(id, threads.front());
    EXPECT_EQ(worker.load(), 0u);
    EXPECT_FALSE(worker.post([](const StopToken&) {}));
}

TEST(Worker, SeveralThreadsRunJobsSideBySide) {
    Worker worker("side", 3);
    std::mutex mutex;
    std::condition_variable all;
    int arrived = 0;
    std::atomic<int> metAll{0};
    for (int i = 0; i < 3; ++i)
        worker.post([&](const StopToken&) {
            std::unique_lock<std::mutex> lock(mutex);
            ++arrived;
            all.notify_all();
            // Only if the three run at once do they all get past this.
            if (all.wait_for(lock, std::chrono::seconds(20), [&] { return arrived == 3; })) ++metAll;
        });
    worker.finish();
    EXPECT_EQ(metAll, 3);
}

TEST(Worker, StopDropsJobsNotStartedAndTellsTheRunningOne) {
    Worker worker("stop");
    std::atomic<bool> started{false}, sawStop{false}, droppedRan{false};
    auto owned = std::make_shared<int>(0);
    worker.post([&](const StopToken& stop) {
        started = true;
        while (!stop.stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawStop = true;
    });
    worker.post([&droppedRan, owned](const StopToken&) { droppedRan = true; });
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    EXPECT_TRUE(worker.stop());
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(droppedRan);
    EXPECT_EQ(owned.use_count(), 1);  // the dropped job's captures are gone
    EXPECT_TRUE(worker.stopToken().stopRequested());
    EXPECT_FALSE(worker.post([](const StopToken&) {}));
}

TEST(Worker, StopEndsAJobBlockedInATransferFromADrippingServer) {
    DripServer server;
    std::atomic<bool> receiving{false};
    Transfer::Result result;
    auto worker = std::make_unique<Worker>("drip");
    worker->post([&](const StopToken& stop) {
        Transfer transfer;
        transfer.setUrl(server.http.url("/drip"));
        transfer.onBody = [&](const char*, size_t) {
            receiving = true;
            return true;
        };
        result = transfer.perform(stop);
    });
    ASSERT_TRUE(eventually([&] { return receiving.load(); }));
    const auto start = Clock::now();
    worker.reset();  // the destructor stops
    // The whole drip lasts a minute; a stop that waited for it would take that long.
    EXPECT_LT(secondsSince(start), 5.0);
    EXPECT_EQ(result.end, Transfer::End::Stopped);
    EXPECT_GE(result.received, 1u);
}

// The child of TheProcessEndsPromptlyWhileAJobIsInATransfer, run before the tests when this
// program is started with VALDOR_WORKER_EXIT_URL: a worker that lives as long as the
// process, as a singleton's does, with a job receiving from the dripping server when
// exit() comes, as a script's os.exit calls it.
[[maybe_unused]] const bool g_exitChild = [] {
    const char* url = std::getenv("VALDOR_WORKER_EXIT_URL");
    if (!url) return false;
    static Worker worker("exit");
    static std::atomic<bool> receiving{false};
    const std::string address = url;
    worker.post([address](const StopToken& stop) {
        Transfer transfer;
        transfer.setUrl(address);
        transfer.onBody = [](const char*, size_t) {
            receiving = true;
            return true;
        };
        transfer.perform(stop);
    });
    std::exit(eventually([] { return receiving.load(); }) ? 0 : 2);
}();

TEST(Worker, TheProcessEndsPromptlyWhileAJobIsInATransfer) {
    DripServer server;
    setenv("VALDOR_WORKER_EXIT_URL", server.http.url("/drip").c_str(), 1);
    const auto start = Clock::now();
    testing_support::ProcessResult child = testing_support::run(
        {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_list_tests"}, 120);
    unsetenv("VALDOR_WORKER_EXIT_URL");
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
    // The drip lasts a minute: an exit that waited for the transfer would last as long.
    EXPECT_LT(secondsSince(start), 30.0);
}
