// The test's chat server, through the project's helper script.
#include "support/ChatServer.h"

#include <signal.h>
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

ChatServer::ChatServer(const std::vector<std::pair<std::string, std::string>>& accounts) {
    static std::atomic<int> serial{0};
    _dir = binaryDir() + "/chat-servers/" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    run({"/bin/rm", "-rf", _dir});
    std::vector<std::string> list;
    for (const auto& a : accounts) list.push_back(a.first + ":" + a.second);
    start(list);
}

ChatServer::~ChatServer() {
    run({"/bin/bash", script(), "stop", _dir});
    run({"/bin/rm", "-rf", _dir});
}

bool ChatServer::start(const std::vector<std::string>& accounts) {
    std::vector<std::string> argv = {"/bin/bash", script(), "start", _dir};
    argv.insert(argv.end(), accounts.begin(), accounts.end());
    ProcessResult r = run(argv, 60);
    if (r.exitCode != 0 || sscanf(r.out.c_str(), "%d %d %d", &_c2s, &_http, &_pid) != 3) {
        _error = r.err + r.out;
        _pid = 0;
        return false;
    }
    return true;
}

gotyeapi::GotyeConfig ChatServer::config(const std::string& account, const std::string& password) const {
    gotyeapi::GotyeConfig c;
    c.host = "127.0.0.1";
    c.port = _c2s;
    c.domain = "localhost";
    c.account = account;
    c.password = password;
    return c;
}

void ChatServer::kill() {
    if (_pid > 0) {
        ::kill(_pid, SIGKILL);
        for (int i = 0; i < 100 && ::kill(_pid, 0) == 0; ++i) usleep(20000);
    }
    _pid = 0;
}

bool ChatServer::restart() { return start({}); }

}  // namespace chat_test
