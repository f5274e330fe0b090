// The test's chat server, through the project's helper script.
#include "support/ChatServer.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "support/TestSupport.h"

using namespace testing_support;

namespace chat_test {

namespace {
std::string script() { return sourceDir() + "/scripts/chat-server.sh"; }
}  // namespace

ChatServer::ChatServer(const std::vector<std::pair<std::string, std::string>>& accounts, int nodes) {
    static std::atomic<int> serial{0};
    _dir = binaryDir() + "/chat-servers/" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    run({"/bin/rm", "-rf", _dir});
    std::vector<std::string> argv = {"/bin/bash", script(), "start", _dir};
    if (nodes > 0) {
        argv.push_back("--cluster");
        argv.push_back(std::to_string(nodes));
    }
    for (const auto& a : accounts) argv.push_back(a.first + ":" + a.second);
    start(argv, 1);
}

ChatServer::~ChatServer() {
    run({"/bin/bash", script(), "stop", _dir});
    run({"/bin/rm", "-rf", _dir});
}

bool ChatServer::start(std::vector<std::string> argv, int first) {
    // A cluster's nodes start one after another, a few seconds each on a loaded machine.
    ProcessResult r = run(argv, 180);
    std::vector<Node> started;
    for (const std::string& line : lines(r.out)) {
        Node n;
        if (sscanf(line.c_str(), "%d %d %d", &n.c2s, &n.http, &n.pid) == 3) started.push_back(n);
    }
    if (r.exitCode != 0 || started.empty()) {
        _error = r.err + r.out;
        if (first == 1) _nodes.clear();
        return false;
    }
    if (_nodes.size() < first - 1 + started.size()) _nodes.resize(first - 1 + started.size());
    for (size_t i = 0; i < started.size(); ++i) _nodes[first - 1 + i] = started[i];
    return true;
}

gotyeapi::GotyeConfig ChatServer::config(const std::string& account, const std::string& password,
                                         int firstNode) const {
    gotyeapi::GotyeConfig c;
    for (size_t i = 0; i < _nodes.size(); ++i) {
        const Node& n = _nodes[(firstNode - 1 + i) % _nodes.size()];
        c.endpoints.push_back(gotyeapi::GotyeEndpoint{"127.0.0.1", n.c2s});
    }
    c.domain = "localhost";
    c.account = account;
    c.password = password;
    return c;
}

void ChatServer::kill(int node) {
    Node& n = _nodes.at(node - 1);
    if (n.pid > 0) {
        ::kill(n.pid, SIGKILL);
        for (int i = 0; i < 100 && ::kill(n.pid, 0) == 0; ++i) usleep(20000);
    }
    n.pid = 0;
}

bool ChatServer::restart(int node) {
    if (_nodes.size() == 1) return start({"/bin/bash", script(), "start", _dir}, 1);
    return start({"/bin/bash", script(), "restart", _dir, std::to_string(node)}, node);
}

bool ChatServer::makeRooms(const std::vector<std::string>& names) {
    std::vector<std::string> argv = {"/bin/bash", script(), "room", _dir};
    argv.insert(argv.end(), names.begin(), names.end());
    ProcessResult r = run(argv, 120);
    if (r.exitCode != 0) _error = r.err + r.out;
    return r.exitCode == 0;
}

int loopbackPort(bool listening, int& fd) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0 || (listening && listen(fd, 8) != 0))
        return 0;
    if (!listening) {
        close(fd);
        fd = -1;
    }
    return ntohs(addr.sin_port);
}

}  // namespace chat_test
