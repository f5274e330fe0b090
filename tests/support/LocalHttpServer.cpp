// A local HTTP server for tests. Its handlers run on the server's threads.
#include "support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace testing_support {

// Serves HTTP from a thread that lives as long as the object. start binds before it creates the
// thread, so the port is settled once it returns and url() can be used at once; the destructor
// stops the server and joins the thread.
LocalHttpServer::LocalHttpServer() {
    // A short keep-alive, so that stopping does not wait long for idle connections.
    _server.set_keep_alive_timeout(1);
    _server.set_tcp_nodelay(true);
}

LocalHttpServer::~LocalHttpServer() {
    // Raised before stop() so that a handler in waitUnlessStopping leaves within about 10 ms
    // instead of holding up the join.
    _stopping = true;
    _server.stop();
    if (_thread.joinable()) _thread.join();
}

void LocalHttpServer::start() {
    _port = _server.bind_to_any_port("127.0.0.1");
    _thread = std::thread([this] { _server.listen_after_bind(); });
}

void LocalHttpServer::addHostileRoutes() {
    _server.Get("/drip", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
            if (offset >= 120 || _stopping) {
                sink.done();
                return true;
            }
            waitUnlessStopping(0.5);
            return sink.write("d", 1);
        });
    });
    _server.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
            static const std::string chunk(16 * 1024, 'e');
            if (_stopping) return false;
            return sink.write(chunk.data(), chunk.size());
        });
    });
    _server.Get("/burst-then-silence", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) {
                const std::string burst(4096, 'b');
                return sink.write(burst.data(), burst.size());
            }
            waitUnlessStopping(30);
            sink.done();
            return true;
        });
    });
    _server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd");
    });
    _server.Get(R"(/chain/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.matches[1]);
        if (n == 0)
            res.set_content("end of chain", "text/plain");
        else
            res.set_redirect("/chain/" + std::to_string(n - 1));
    });
    _server.Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "application/octet-stream");
    });
}

std::string LocalHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

void LocalHttpServer::waitUnlessStopping(double seconds) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!_stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string refusedUrl() {
    // The port stays 0 in the bind, so the kernel picks a free one and getsockname reads it back.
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

}  // namespace testing_support
