// The voice transport threads: queue order, failure, the running count, quitting, the
// pool's choice of thread, and a stress of many producers (run under TSan too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "voice/CNetTransportThread.h"
#include "voice/CVoiceTransport.h"

namespace {

// A task that records where and in which order it ran, can fail, and can be held inside
// transport() until released.
class Recorded : public CNetTransport {
public:
    struct Journal {
        std::mutex mutex;  // guards entries
        std::vector<std::pair<int, char>> entries;  // (task id, 't'ransport / 'c'omplete / 'f'ail)
        // Parallel to entries: add() appends to both under the one lock, so threads[i] is the
        // thread that made the call in entries[i].
        std::vector<std::thread::id> threads;
        void add(int id, char what) {
            std::lock_guard<std::mutex> lock(mutex);
            entries.emplace_back(id, what);
            threads.push_back(std::this_thread::get_id());
        }
    };

    // Keeps a reference, so the journal must outlive the task. `ok` is what transport() returns,
    // and so decides whether 'c' or 'f' follows the 't'.
    Recorded(Journal& journal, int id, bool ok = true) : _journal(journal), _id(id), _ok(ok) {}

    // Takes no lock, so call it before the task is queued; afterwards the worker may be reading
    // _held.
    void hold() { _held = true; }
    void letGo() {
        {
            // Changing _held under _gate keeps the wake-up from falling between the worker's check
            // of _held and its sleep, which would leave it waiting.
            std::lock_guard<std::mutex> lock(_gate);
            _held = false;
        }
        _open.notify_all();
    }
    // True once transport() has been entered, even if that was before this call, since _entered is
    // never reset; false when the time runs out.
    bool waitInside(double seconds) {
        std::unique_lock<std::mutex> lock(_gate);
        return _enteredCond.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return _entered; });
    }

    bool transport() override {
        _journal.add(_id, 't');
        std::unique_lock<std::mutex> lock(_gate);
        _entered = true;
        _enteredCond.notify_all();
        // The wait gives up _gate while it sleeps, so waitInside() and letGo() can take it. A task
        // that was not held passes straight through.
        _open.wait(lock, [this] { return !_held; });
        return _ok;
    }
    void onTransportCompelte() override { _journal.add(_id, 'c'); }
    void onTransportFail() override { _journal.add(_id, 'f'); }

private:
    Journal& _journal;
    int _id;
    bool _ok;
    std::mutex _gate;  // guards _held, _entered
    std::condition_variable _open, _enteredCond;
    bool _held = false;
    bool _entered = false;
};

TEST(TransportThread, RunsTasksInQueueOrderOnOneThreadAndGoesOnAfterAFailure) {
    Recorded::Journal journal;
    Recorded a(journal, 1), b(journal, 2, false), c(journal, 3);
    {
        CNetTransportThread thread;
        thread.addAsyncTask(&a);
        thread.addAsyncTask(&b);
        thread.addAsyncTask(&c);
        thread.waitForQuit();  // returns only once the queue has drained
    }
    // Task 1's 'c' precedes task 2's 't', so a callback finishes before the next task starts. The
    // journal is read without its mutex, which relies on waitForQuit() having returned after the
    // last callback.
    const std::vector<std::pair<int, char>> expected = {{1, 't'}, {1, 'c'}, {2, 't'}, {2, 'f'}, {3, 't'}, {3, 'c'}};
    EXPECT_EQ(expected, journal.entries);
    for (auto id : journal.threads) EXPECT_EQ(journal.threads.front(), id);
    EXPECT_NE(std::this_thread::get_id(), journal.threads.front());
}

TEST(TransportThread, CountsTheRunningTaskUntilItsCompletionHasReturned) {
    Recorded::Journal journal;
    Recorded a(journal, 1), b(journal, 2);
    CNetTransportThread thread;
    EXPECT_EQ(0, thread.getTaskCount());
    a.hold();
    thread.addAsyncTask(&a);
    // Without this wait the count of 1 could come from a task still in the queue, and would prove
    // nothing about a running one.
    ASSERT_TRUE(a.waitInside(5));
    EXPECT_EQ(1, thread.getTaskCount());  // running, queue empty
    thread.addAsyncTask(&b);
    EXPECT_EQ(2, thread.getTaskCount());
    // Must come before waitForQuit(), which drains the queue and would otherwise wait forever on
    // the held task.
    a.letGo();
    thread.waitForQuit();
    EXPECT_EQ(0, thread.getTaskCount());
}

TEST(TransportThread, QuitWithoutATaskReturnsAtOnce) {
    CNetTransportThread thread;
    const auto start = std::chrono::steady_clock::now();
    thread.waitForQuit();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(0, thread.getTaskCount());
}

TEST(TransportThread, ThePoolSendsEveryTaskToItsFirstThread) {
    CVoiceTransport* pool = CVoiceTransport::getInstance();
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(pool, CVoiceTransport::getInstance());
    ASSERT_EQ(2u, pool->threads().size());
    Recorded::Journal journal;
    std::vector<std::unique_ptr<Recorded>> tasks;
    for (int i = 0; i < 4; ++i) tasks.push_back(std::make_unique<Recorded>(journal, i));
    // Holding the first task keeps all four counted: one running and three queued give 4 on the
    // first thread.
    tasks[0]->hold();
    for (auto& task : tasks) ASSERT_TRUE(pool->addAsyncTask(task.get()));
    ASSERT_TRUE(tasks[0]->waitInside(5));
    EXPECT_EQ(4, pool->threads()[0]->getTaskCount());
    EXPECT_EQ(0, pool->threads()[1]->getTaskCount());
    tasks[0]->letGo();
    // Polls for at most 500 x 10 ms = 5 s. The tasks and the journal are locals, so the thread
    // must be done with them before the test returns.
    for (int i = 0; i < 500 && pool->threads()[0]->getTaskCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(0, pool->threads()[0]->getTaskCount());
    std::lock_guard<std::mutex> lock(journal.mutex);
    ASSERT_EQ(8u, journal.entries.size());
    // Each task adds two entries in a row, so the starts of tasks 0 to 3 are at indexes 0, 2, 4
    // and 6.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(i, journal.entries[size_t(i) * 2].first);
}

// Many producers at once, with tasks that finish at once: every task runs exactly once
// and the count comes back to 0. Races here are what the thread sanitizer looks for.
TEST(TransportThread, ManyProducersLoseNoTask) {
    struct Counting : CNetTransport {
        // Pointers, not references, so that the vector can default-construct the tasks; both must
        // be set before a task is queued.
        std::atomic<int>* runs;
        std::atomic<int>* done;
        bool transport() override {
            runs->fetch_add(1);
            return true;
        }
        void onTransportCompelte() override { done->fetch_add(1); }
    };
    constexpr int kProducers = 8, kEach = 500;
    std::atomic<int> runs{0}, done{0};
    // Sized once and never grown, because the queue holds pointers to the elements.
    std::vector<Counting> tasks(kProducers * kEach);
    for (auto& t : tasks) {
        t.runs = &runs;
        t.done = &done;
    }
    CNetTransportThread thread;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                // Every producer has its own slice: producer 2 queues tasks 1000 to 1499, so no
                // task is queued twice.
                thread.addAsyncTask(&tasks[size_t(p * kEach + i)]);
                (void)thread.getTaskCount();
            }
        });
    // All producers must be joined before the quit, so that no task is added once waitForQuit()
    // has begun.
    for (auto& p : producers) p.join();
    thread.waitForQuit();
    EXPECT_EQ(kProducers * kEach, runs.load());
    EXPECT_EQ(kProducers * kEach, done.load());
    EXPECT_EQ(0, thread.getTaskCount());
}

}  // namespace
