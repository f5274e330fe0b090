// The IM SDK stand-in's one media worker: voice encoding and HTTP transfers (PUT of an
// upload slot, GET of a voice file) run here, never on the main thread. Owned by GotyeAPI;
// its destructor lets the running job finish and joins. Jobs and results pass through two
// queues under one lock; results are taken on the main thread by mainLoop().
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gotyeapi {

class MediaWorker {
public:
    // Runs on the worker; returns what mainLoop() then runs on the main thread.
    using Job = std::function<std::function<void()>()>;

    MediaWorker() = default;
    ~MediaWorker();
    MediaWorker(const MediaWorker&) = delete;
    MediaWorker& operator=(const MediaWorker&) = delete;

    void run(Job job);  // main thread; starts the worker on first use
    std::vector<std::function<void()>> takeResults();  // main thread

    // Worker-side transfers, bounded in time; false with the reason in `error`.
    // `headers` are whole header lines the upload slot asks for.
    static bool httpPut(const std::string& url, const std::string& file, const std::string& contentType,
                        const std::vector<std::string>& headers, std::string& error);
    static bool httpGet(const std::string& url, const std::string& file, std::string& error);

private:
    void loop();

    std::mutex _mutex;  // guards _jobs, _results, _stopping
    std::condition_variable _wake;
    std::deque<Job> _jobs;
    std::vector<std::function<void()>> _results;
    bool _stopping = false;
    std::thread _thread;
};

}  // namespace gotyeapi
