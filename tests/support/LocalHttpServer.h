// A cpp-httplib server on 127.0.0.1 at a free port for tests that need a real peer: routes
// are added before start(), it serves on its own thread and stops when the object dies.
// Slow routes wait with waitUnlessStopping() so that stopping never hangs.
#pragma once

#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

namespace testing_support {

class LocalHttpServer {
public:
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    httplib::Server& routes() { return _server; }
    // Routes of peers that misbehave, before start():
    //   /drip          one byte every 0.5 s, 120 bytes, no Content-Length
    //   /endless       a body without Content-Length that never ends
    //   /burst-then-silence  4096 bytes, then nothing for 30 s
    //   /to-file       a redirect to file:///etc/passwd
    //   /chain/N       a redirect to /chain/N-1; /chain/0 answers "end of chain"
    //   /sized/N       N bytes of 'x' with Content-Length
    void addHostileRoutes();
    void start();
    int port() const { return _port; }
    std::string url(const std::string& path) const;
    bool stopping() const { return _stopping; }
    // Sleeps up to `seconds`, less when the server stops meanwhile.
    void waitUnlessStopping(double seconds) const;

private:
    httplib::Server _server;
    std::atomic<bool> _stopping{false};
    int _port = 0;
    std::thread _thread;
};

// An address on 127.0.0.1 where nothing listens: a port just bound and released.
std::string refusedUrl();

}  // namespace testing_support
