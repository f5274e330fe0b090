// The engine's process-wide HTTP client on libcurl: one network thread, started by the first
// send(), performs the requests in order; each response reaches its request's callback on the
// main thread through the scheduler's queue. Calls on the main thread (timeouts: any thread).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Liveness.h"
#include "engine/net/HttpRequest.h"

// curl's own handle typedefs (repeating them is legal), to keep curl.h out of this header.
typedef void CURL;
typedef void CURLM;

namespace engine {
namespace network {

class HttpClient {
public:
    static HttpClient* getInstance();
    // Stops the network thread (aborting a transfer in progress) and deletes the client.
    // Requests not yet answered are released without their callbacks. Main thread.
    static void destroyInstance();

    // Retains `request` until its callback has run and queues it. The URL, method, body,
    // headers and the timeouts in force are copied now: later changes of the timeouts
    // apply only to requests sent after them.
    void send(HttpRequest* request);

    // Seconds allowed to connect, and for the whole transfer. 0 means no limit.
    void setTimeoutForConnect(int seconds) { _connectTimeout = seconds; }
    int getTimeoutForConnect() const { return _connectTimeout; }
    void setTimeoutForRead(int seconds) { _readTimeout = seconds; }
    int getTimeoutForRead() const { return _readTimeout; }

    // The error text of the response delivered last (empty when it succeeded). Main thread.
    const char* getErrorBuffer() const { return _errorBuffer.c_str(); }

private:
    // What the network thread needs of a request, copied on the main thread.
    struct Job {
        HttpRequest* request;  // one count held by the client; touched on the main thread only
        std::string url;
        HttpRequest::Type type;
        std::vector<char> body;
        std::vector<std::string> headers;
        int connectTimeout;
        int readTimeout;
    };
    struct Result {
        bool succeeded = false;
        long status = 0;
        std::vector<char> body;
        std::vector<char> header;
        std::string error;
    };

    HttpClient();
    ~HttpClient();

    void networkLoop();
    Result perform(CURL* easy, const Job& job);
    void deliver(HttpRequest* request, Result result);  // queues the callback

    std::atomic<int> _connectTimeout{30};
    std::atomic<int> _readTimeout{60};

    std::mutex _queueMutex;  // guards _pending and _stopping
    std::condition_variable _queueCondition;
    std::deque<Job> _pending;
    bool _stopping = false;
    std::atomic<bool> _abort{false};  // set with _stopping; read by the transfer loop unlocked

    std::thread _thread;   // started by the first send()
    CURLM* _multi;         // used by the network thread; woken from the main thread
    std::string _errorBuffer;    // main thread
    engine::Liveness _liveness;  // queued callbacks that find it ended only release their request
};

}  // namespace network
}  // namespace engine
