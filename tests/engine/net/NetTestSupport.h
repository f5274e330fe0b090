// Test support for the HTTP client and downloader: a cpp-httplib server on 127.0.0.1 with
// a random port and the routes the tests need, and an address where nothing listens.
// The server runs on its own threads; the tests pump frames on their own (main) thread.
#pragma once


#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/LocalHttpServer.h"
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
        _http.routes().Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(binaryBody(), "application/octet-stream");
        });
        _http.routes().Get("/empty", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("", "text/plain");
        });
        _http.routes().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body, "application/octet-stream");
        });
        _http.routes().Get("/header", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("X-Valdor") + "|" +
                                req.get_header_value("Content-Type"),
                            "text/plain");
        });
        _http.routes().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            if (res.status != 204) res.set_content("status page", "text/plain");
        });
        _http.routes().Get("/big", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(_big, "application/octet-stream");
        });
        // Answers only after 10 s (or when the server stops).
        _http.routes().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            _http.waitUnlessStopping(10);
            res.set_content("late", "text/plain");
        });
        // Announces 100000 bytes, sends 4096 and closes the connection.
        _http.routes().Get("/drop", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100000, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;
                                         std::string part(4096, 'x');
                                         sink.write(part.data(), part.size());
                                         return true;
                                     });
        });
        _http.addHostileRoutes();
        _http.start();
    }

    std::string url(const std::string& path) const { return _http.url(path); }
    const std::string& big() const { return _big; }

private:
    const std::string _big = bigBody();
    testing_support::LocalHttpServer _http;
};

using testing_support::refusedUrl;

// Runs frames for `seconds`, for checks that something does not happen.
inline void runFramesFor(double seconds) {
    testing_support::runFramesUntil([] { return false; }, seconds);
}

}  // namespace nettest
