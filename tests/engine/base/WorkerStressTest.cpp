// The engine worker under load: jobs posted from several threads while the worker stops,
// each either run once or let go of once, and none running after stop() has returned.
// Built for every tree; its point is the TSan run.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/base/Worker.h"

using engine::StopToken;
using engine::Worker;

namespace {

// Counts how its copies end: run by the job, or destroyed without having run.
struct Tally {
    std::atomic<int> ran{0};
    std::atomic<int> dropped{0};
    std::atomic<int> accepted{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> ranAfterStop{0};
};

struct Ticket {
    explicit Ticket(Tally& t) : tally(t) {}
    ~Ticket() {
        if (!used) ++tally.dropped;
    }
    Tally& tally;
    bool used = false;
};

TEST(WorkerStress, JobsPostedWhileTheWorkerStopsRunOrGoOnce) {
    for (int round = 0; round < 20; ++round) {
        Tally tally;
        auto worker = std::make_unique<Worker>("stress", 1 + round % 4);
        std::atomic<bool> go{false};
        std::vector<std::thread> posters;
        for (int p = 0; p < 4; ++p) {
            posters.emplace_back([&] {
                while (!go) std::this_thread::yield();
                for (int i = 0; i < 200; ++i) {
                    auto ticket = std::make_shared<Ticket>(tally);
                    const bool accepted = worker->post([ticket](const StopToken&) {
                        if (ticket->tally.stopped) ++ticket->tally.ranAfterStop;
                        ticket->used = true;
                        ++ticket->tally.ran;
                    });
                    if (accepted) ++tally.accepted;
                }
            });
        }
        go = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
        worker->stop();
        tally.stopped = true;
        for (std::thread& t : posters) t.join();
        worker.reset();
        EXPECT_EQ(tally.ranAfterStop, 0);
        EXPECT_EQ(tally.ran + tally.dropped, 800);  // every ticket ended once
        EXPECT_LE(tally.ran, tally.accepted);
    }
}

}  // namespace
