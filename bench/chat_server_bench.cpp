// Chat through real servers on 127.0.0.1, Prosody and a two-node ejabberd cluster, started
// by scripts/chat-server.sh under the build tree. How many room messages a second one
// GotyeAPI, pumped once a 60 Hz frame, takes in from a player flooding the room (on the
// cluster through the other node), with its longest frame; and how long a history page of
// 20 takes from request to replay over an archive of 10,000, for every page down to the
// oldest (the session's first apart), with each node's resident memory once the archive is
// full and what its copy of the archive takes of it. Bench thread.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "im/GotyeAPI.h"

namespace {

using Clock = std::chrono::steady_clock;

// A server of the helper script, stopped when this ends.
class Server {
public:
    explicit Server(int nodes) : _cluster(nodes) {
        _dir = std::string(VALDOR_BINARY_DIR) + "/chat-servers/bench-" + std::to_string(getpid()) + "-" +
               std::to_string(nodes);
        shell("rm -rf '" + _dir + "'");
        std::string cmd = "bash '" + std::string(VALDOR_SOURCE_DIR) + "/scripts/chat-server.sh' start '" + _dir + "'";
        if (nodes > 0) cmd += " --cluster " + std::to_string(nodes);
        cmd += " reader:pw-reader flooder:pw-flooder";
        FILE* out = popen(cmd.c_str(), "r");
        char line[256];
        while (out && fgets(line, sizeof line, out)) {
            int c2s = 0, http = 0, pid = 0;
            if (sscanf(line, "%d %d %d", &c2s, &http, &pid) == 3) {
                _ports.push_back(c2s);
                _pids.push_back(pid);
            }
        }
        if (out) pclose(out);
    }
    ~Server() {
        shell("bash '" + std::string(VALDOR_SOURCE_DIR) + "/scripts/chat-server.sh' stop '" + _dir + "'");
        shell("rm -rf '" + _dir + "'");
    }
    bool running() const { return !_ports.empty(); }
    // Runs the command named by VALDOR_CHAT_BENCH_HOOK, when set, as `HOOK WHEN DIR [ARGS]`: a
    // way to look inside the servers (trace, list loaded code) at a point of the run, which
    // the timings of that run then include.
    void hook(const std::string& when, const std::string& args = "") const {
        const char* cmd = getenv("VALDOR_CHAT_BENCH_HOOK");
        if (!cmd || !*cmd) return;
        if (system((std::string(cmd) + " " + when + " '" + _dir + "' " + args + " >&2").c_str()) != 0) {
        }
    }
    // Every node, from `first` (0-based) on.
    gotyeapi::GotyeConfig config(const std::string& account, size_t first) const {
        gotyeapi::GotyeConfig c;
        for (size_t i = 0; i < _ports.size(); ++i)
            c.endpoints.push_back(gotyeapi::GotyeEndpoint{"127.0.0.1", _ports[(first + i) % _ports.size()]});
        c.domain = "localhost";
        c.account = account;
        c.password = "pw-" + account;
        return c;
    }
    size_t nodes() const { return _ports.size(); }
    // Resident memory of node `i`'s server process, in MB (0 when it can not be read).
    double residentMb(size_t i) const {
        FILE* f = fopen(("/proc/" + std::to_string(_pids.at(i)) + "/status").c_str(), "r");
        if (!f) return 0;
        char line[256];
        long kb = 0;
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
        fclose(f);
        return kb / 1024.0;
    }

    // Each cluster node's copy of the message archive, in MB of its RAM (empty for Prosody or
    // when the nodes do not answer).
    std::vector<double> archiveMb() const {
        std::vector<double> mb;
        if (_cluster == 0) return mb;
        FILE* out = popen(("bash '" + std::string(VALDOR_SOURCE_DIR) + "/scripts/chat-server.sh' archive '" + _dir +
                           "' 2>/dev/null").c_str(),
                          "r");
        char line[256];
        long messages = 0, bytes = 0;
        while (out && fgets(line, sizeof line, out))
            if (sscanf(line, "%ld %ld", &messages, &bytes) == 2) mb.push_back(bytes / 1048576.0);
        if (out) pclose(out);
        return mb;
    }

private:
    static void shell(const std::string& cmd) {
        if (system((cmd + " >/dev/null 2>&1").c_str()) != 0) {
        }
    }
    int _cluster;
    std::string _dir;
    std::vector<int> _ports;
    std::vector<int> _pids;
};

struct Player : gotyeapi::GotyeDelegate {
    explicit Player(gotyeapi::GotyeAPI& api) : api(api) { api.addListener(*this); }
    ~Player() override { api.removeListener(*this); }
    gotyeapi::GotyeAPI& api;
    int received = 0, sent = 0, failed = 0, pages = 0, lastCount = -1;
    bool loggedIn = false, entered = false;
    Clock::time_point last;
    void onLogin(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeUser&) override { loggedIn = code == 0; }
    void onEnterRoom(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeRoom&) override { entered = code == 0; }
    void onSendMessage(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeMessage&) override {
        ++sent;
        failed += code != 0;
    }
    void onReceiveMessage(const gotyeapi::GotyeMessage&, bool*) override {
        ++received;
        last = Clock::now();
    }
    void onGetMessageList(gotyeapi::GotyeStatusCode code, int count, bool) override {
        ++pages;
        lastCount = code == 0 ? count : -1;
    }
};

bool pumpUntil(const std::vector<gotyeapi::GotyeAPI*>& apis, const std::function<bool()>& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && Clock::now() < end) {
        for (auto* api : apis) api->mainLoop();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
}

bool join(Player& p, const gotyeapi::GotyeConfig& config, const std::string& name, uint32_t room) {
    p.api.init(config);
    p.api.login(name, nullptr);
    if (!pumpUntil({&p.api}, [&] { return p.loggedIn; }, 15)) return false;
    p.api.enterRoom(gotyeapi::GotyeRoom(room));
    return pumpUntil({&p.api}, [&] { return p.entered; }, 15);
}

// Keeps up to `window` sends waiting for their echo until `total` are confirmed.
void topUp(Player& flooder, uint32_t room, int total, int window, int& issued) {
    while (issued < total && issued - flooder.sent < window) {
        flooder.api.sendMessage(
            gotyeapi::GotyeMessage::createTextMessage(gotyeapi::GotyeRoom(room), "message " + std::to_string(++issued) +
                                                                                      " of the flood, a line of chat"));
    }
}

// The room's server sets the pace (the cluster's rooms write each message to the replicated
// archive before passing it on), so the flood lasts until 10,000 messages or 40 s, and
// every message the room confirmed must reach the reader.
void BM_RoomIntake(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    const int total = 10000;
    const uint32_t room = 11;
    for (auto _ : state) {
        Server server(nodes);
        if (!server.running()) return state.SkipWithError("no chat server (is ejabberd or prosody installed?)");
        gotyeapi::GotyeAPI readerApi, flooderApi;
        Player reader(readerApi), flooder(flooderApi);
        if (!join(flooder, server.config("flooder", 0), "flooder", room) ||
            !join(reader, server.config("reader", server.nodes() - 1), "reader", room))
            return state.SkipWithError("could not enter the room");
        int issued = 0;
        double longest = 0;
        const auto frame = std::chrono::microseconds(16667);
        const auto started = Clock::now();
        const auto stopFlood = started + std::chrono::seconds(40);
        auto next = started;
        int target = total;
        while (reader.received < target && Clock::now() < stopFlood + std::chrono::seconds(15)) {
            const auto t0 = Clock::now();
            readerApi.mainLoop();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            next += frame;
            // The flooder runs between the reader's frames, as another device would.
            while (Clock::now() < next) {
                if (Clock::now() < stopFlood) topUp(flooder, room, total, 200, issued);
                flooderApi.mainLoop();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            if (Clock::now() > next + frame) next = Clock::now();
            if (Clock::now() >= stopFlood && flooder.sent == issued) target = flooder.sent - flooder.failed;
        }
        const double seconds = std::chrono::duration<double>(reader.last - started).count();
        state.counters["msgs_per_s"] = seconds > 0 ? reader.received / seconds : 0;
        state.counters["longest_frame_ms"] = longest;
        state.counters["received"] = reader.received;
        if (reader.received < flooder.sent - flooder.failed || flooder.failed) {
            fprintf(stderr, "received %d of %d sent (%d refused)\n", reader.received, flooder.sent, flooder.failed);
            state.SkipWithError("not every message arrived");
        }
    }
}
BENCHMARK(BM_RoomIntake)->Arg(0)->Arg(2)->ArgName("cluster_nodes")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryPage(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    const int total = 10000;
    const uint32_t room = 12;
    for (auto _ : state) {
        Server server(nodes);
        if (!server.running()) return state.SkipWithError("no chat server (is ejabberd or prosody installed?)");
        gotyeapi::GotyeAPI readerApi, flooderApi;
        Player reader(readerApi), flooder(flooderApi);
        if (!join(flooder, server.config("flooder", 0), "flooder", room))
            return state.SkipWithError("could not enter the room");
        // A send the room did not confirm in time (it may still be archived) is made up for.
        int issued = 0;
        pumpUntil({&flooderApi}, [&] {
            topUp(flooder, room, total + flooder.failed, 100, issued);
            return flooder.sent - flooder.failed >= total;
        }, 900);
        if (flooder.sent - flooder.failed < total) return state.SkipWithError("the archive was not filled");
        state.counters["unconfirmed_sends"] = flooder.failed;
        // What holding the archive costs each node (on the cluster, a copy in each node's RAM).
        for (size_t i = 0; i < server.nodes(); ++i)
            state.counters["rss_mb_node" + std::to_string(i + 1)] = server.residentMb(i);
        const auto archive = server.archiveMb();
        for (size_t i = 0; i < archive.size(); ++i)
            state.counters["archive_mb_node" + std::to_string(i + 1)] = archive[i];
        reader.api.init(server.config("reader", server.nodes() - 1));
        reader.api.login("reader", nullptr);
        if (!pumpUntil({&readerApi}, [&] { return reader.loggedIn; }, 15)) return state.SkipWithError("no login");
        // Every page down to the oldest: the local list keeps the newest 500, and the pages
        // past them still cost the server what any page does.
        std::vector<double> ms;
        size_t replayed = 0;
        readerApi.setMessageRequestIncrement(20);
        server.hook("before-pages");
        // When the first page was asked for and replayed, in microseconds of the system clock
        // (the one the servers' traces are stamped with), for the hook after it.
        auto wallUs = [] {
            return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
        };
        std::string firstAsked, firstReplayed;
        for (int page = 0; page < total / 20; ++page) {
            if (page == 1) server.hook("after-first-page", firstAsked + " " + firstReplayed);
            const int before = reader.pages;
            if (page == 0) firstAsked = wallUs();
            const auto t0 = Clock::now();
            readerApi.getMessageList(gotyeapi::GotyeRoom(room), true);
            if (!pumpUntil({&readerApi}, [&] { return reader.pages > before; }, 15) || reader.lastCount < 0) break;
            // The replay the game's facade makes of the whole local list.
            for (const auto& m : readerApi.getMessageList(gotyeapi::GotyeRoom(room), false)) {
                benchmark::DoNotOptimize(m.text.size());
                ++replayed;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (page == 0) firstReplayed = wallUs();
        }
        if (ms.size() != size_t(total / 20)) return state.SkipWithError("a page did not come");
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        double deepest = 0;
        for (size_t i = ms.size() - 25; i < ms.size(); ++i) deepest += ms[i] / 25;
        // The session's first pages, apart: a cost paid once shows there and nowhere else.
        fprintf(stderr, "first pages (ms):");
        for (size_t i = 0; i < 5; ++i) fprintf(stderr, " %.1f", ms[i]);
        fprintf(stderr, "\n");
        state.counters["first_page_ms"] = ms[0];
        state.counters["page_ms_median"] = sorted[sorted.size() / 2];
        state.counters["page_ms_p99"] = sorted[sorted.size() * 99 / 100];
        state.counters["page_ms_max"] = sorted.back();
        state.counters["first_25_pages_ms_mean"] = [&] {
            double s = 0;
            for (size_t i = 0; i < 25; ++i) s += ms[i] / 25;
            return s;
        }();
        state.counters["oldest_25_pages_ms_mean"] = deepest;
        state.counters["pages"] = double(ms.size());
        benchmark::DoNotOptimize(replayed);
    }
}
BENCHMARK(BM_HistoryPage)->Arg(0)->Arg(2)->ArgName("cluster_nodes")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
