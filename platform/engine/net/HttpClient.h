// The engine's process-wide HTTP client: one thread of the engine worker, started by the first
// send(), performs the requests in order through one Transfer; each response reaches its
// request's callback on the main thread through the scheduler's queue. Calls on the main
// thread (timeouts: any thread).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Liveness.h"
#include "engine/base/Worker.h"
#include "engine/net/HttpRequest.h"
#include "engine/net/Transfer.h"

namespace engine {
namespace network {

class HttpClient {
public:
    static HttpClient* getInstance();
    // Stops the network thread (aborting a transfer in progress) and deletes the client.
    // Requests not yet answered are released without their callbacks. Main thread.
    static void destroyInstance();

    // Retains `request` until its callback has run and queues it. The URL, method, body,
    // headers, response limit and the timeouts in force are copied now: later changes of
    // the timeouts apply only to requests sent after them.
    void send(HttpRequest* request);

    // Seconds allowed to connect, and for the whole transfer. 0 means no limit.
    void setTimeoutForConnect(int seconds) { _connectTimeout = seconds; }
    int getTimeoutForConnect() const { return _connectTimeout; }
    void setTimeoutForRead(int seconds) { _readTimeout = seconds; }
    int getTimeoutForRead() const { return _readTimeout; }

    // The error text of the response delivered last (empty when it succeeded). Main thread.
    const char* getErrorBuffer() const { return _errorBuffer.c_str(); }

private:
    // What the worker needs of a request, copied on the main thread.
    struct Job {
        std::string url;
        HttpRequest::Type type;
        std::vector<char> body;
        std::vector<std::string> headers;
        int connectTimeout;
        int readTimeout;
        size_t responseLimit;
    };
    struct Result {
        bool succeeded = false;
        bool passedLimit = false;
        long status = 0;
        std::vector<char> body;
        std::vector<char> header;
        std::string error;
    };

    HttpClient();
    ~HttpClient();

    Result perform(const Job& job, const StopToken& stop);  // worker thread
    void deliver(HttpRequest* request, Result result);      // queues the callback

    std::atomic<int> _connectTimeout{30};
    std::atomic<int> _readTimeout{60};

    std::string _errorBuffer;    // main thread
    engine::Liveness _liveness;  // queued callbacks that find it ended only release their request
    Transfer _transfer;          // the worker's one thread only; kept, so connections are reused
    engine::Worker _worker;      // last, so that it stops before the rest goes
};

}  // namespace network
}  // namespace engine
