// Test support for the HTTP client and downloader: a cpp-httplib server on 127.0.0.1 with
// a random port and the routes the tests need, and an address where nothing listens.
// The server runs on its own threads; the tests pump frames on their own (main) thread.
#pragma once

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/TestSupport.h"

namespace nettest {

// Body of "/bytes": zero bytes inside, and a high byte, to catch any text handling.
inline std::string binaryBody() { return std::string("a\0b\0\0c\xff\x01z", 9); }

// Body of "/big": large enough for many curl write calls, with a recognisable pattern.
inline std::string bigBody() {
    std::string body(3 * 1024 * 1024, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) % 251);
    return body;
}

class LocalServer {
public:
    LocalServer() {
        _server.set_keep_alive_timeout(1);
        _server.set_tcp_nodelay(true);
        _server.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(binaryBody(), "application/octet-stream");
        });
        _server.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("", "text/plain");
        });
        _server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body, "application/octet-stream");
        });
        _server.Get("/header", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("X-Valdor") + "|" +
                                req.get_header_value("Content-Type"),
                            "text/plain");
        });
        _server.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            if (res.status != 204) res.set_content("status page", "text/plain");
        });
        _server.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(_big, "application/octet-stream");
        });
        // Answers only after 10 s (or when the server stops).
        _server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!_stopping && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("late", "text/plain");
        });
        // Announces 100000 bytes, sends 4096 and closes the connection.
        _server.Get("/drop", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100000, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;
                                         std::string part(4096, 'x');
                                         sink.write(part.data(), part.size());
                                         return true;
                                     });
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
    }

    ~LocalServer() {
        _stopping = true;
        _server.stop();
        _thread.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }
    const std::string& big() const { return _big; }

private:
    const std::string _big = bigBody();
    httplib::Server _server;
    std::atomic<bool> _stopping{false};
    int _port = 0;
    std::thread _thread;
};

// An address on 127.0.0.1 where nothing listens: a port just bound and released.
inline std::string refusedUrl() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
}

// Runs frames for `seconds`, for checks that something does not happen.
inline void runFramesFor(double seconds) {
    testing_support::runFramesUntil([] { return false; }, seconds);
}

}  // namespace nettest
