// How much chat one GotyeAPI takes in: pumped once a 60 Hz frame as the game pumps it, in a
// room whose server sends it room messages as fast as its connection takes them. The server
// is a scripted XMPP peer on 127.0.0.1 (it opens the session, confirms the room and then
// only writes), so the figure is the API's own and not a real server's routing. Reports the
// messages a second taken in, the longest frame, and the growth of memory after 10,000 and
// after all messages. Bench thread; the peer runs on a thread of its own.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "im/GotyeAPI.h"
#include "ResidentMemory.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kRoom = 901;

// The scripted server: one client, `count` room messages once it has entered the room.
class FloodPeer {
public:
    explicit FloodPeer(int count) : _count(count) {
        _listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        // The port in addr is still 0, so the system picks a free one, and getsockname() reads it
        // back for port().
        bind(_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        getsockname(_listen, reinterpret_cast<sockaddr*>(&addr), &length);
        listen(_listen, 1);
        _port = ntohs(addr.sin_port);
        // Started last, when the socket already listens and the port is known, so a client may
        // connect as soon as the constructor returns.
        _thread = std::thread([this] { serve(); });
    }
    ~FloodPeer() {
        // The flag is set first, then the shutdowns wake the thread from a blocking accept, read
        // or write, so the join can end. The descriptors are closed only after the join, since the
        // thread may use them until then.
        _quit = true;
        shutdown(_listen, SHUT_RDWR);
        if (_client >= 0) shutdown(_client, SHUT_RDWR);
        _thread.join();
        if (_client >= 0) close(_client);
        close(_listen);
    }
    int port() const { return _port; }
    Clock::time_point started() const { return _started; }

private:
    // Reads until `marker` has come; false when the client went.
    bool await(const std::string& marker) {
        char buffer[4096];
        // The search covers all input kept so far, so a marker split between two reads is still
        // found.
        while (_input.find(marker) == std::string::npos) {
            const ssize_t n = read(_client, buffer, sizeof buffer);
            if (n <= 0 || _quit) return false;
            _input.append(buffer, size_t(n));
        }
        // Input up to and including the marker is used up and the rest stays for the next call:
        // after await("<iq") the buffer begins with that element's attributes.
        _input.erase(0, _input.find(marker) + marker.size());
        return true;
    }
    bool say(const std::string& text) {
        size_t done = 0;
        // A write may take only part of the text, so the loop goes on from the first unsent byte.
        while (done < text.size()) {
            const ssize_t n = write(_client, text.data() + done, text.size() - done);
            if (n <= 0 || _quit) return false;
            done += size_t(n);
        }
        return true;
    }
    // Plays the server's side of an XMPP session in fixed order: stream opening, PLAIN login, a
    // second stream opening as XMPP requires after login, resource binding, room entry, then the
    // flood. Each step waits for the client's text before answering, and any failed wait ends the
    // thread's work.
    void serve() {
        _client = accept(_listen, nullptr, nullptr);
        if (_client < 0) return;
        const std::string head = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                                 "xmlns:stream='http://etherx.jabber.org/streams' id='s' from='localhost' version='1.0'>";
        // The second wait uses up the rest of the opening tag, attributes included.
        if (!await("<stream:stream") || !await(">")) return;
        say(head + "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN"
                   "</mechanism></mechanisms></stream:features>");
        // Only the end of the element is awaited; the credentials in it are not looked at, so any
        // password logs in.
        if (!await("</auth>")) return;
        say("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
        if (!await("<stream:stream") || !await(">")) return;
        say(head + "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>");
        if (!await("<iq")) return;
        // Copied now because the next await() erases the request, and the reply must carry its id
        // for the client to match the two.
        const std::string bindIq = _input;
        if (!await("</iq>")) return;
        std::smatch id;
        std::regex_search(bindIq, id, std::regex("id=[\"']([^\"']+)[\"']"));
        say("<iq type='result' id='" + id[1].str() + "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
            "<jid>reader@localhost/r</jid></bind></iq>");
        const std::string room = std::to_string(kRoom) + "@conference.localhost";
        if (!await(room + "/reader")) return;
        say("<presence from='" + room + "/reader' to='reader@localhost/r'><x xmlns='http://jabber.org/protocol/"
            "muc#user'><status code='110'/></x></presence>");
        // The rate is timed from here, so connecting, login and room entry stay out of it.
        _started = Clock::now();
        // About 100 bytes of extra data, as the game's are.
        const std::string extra = "eyJsdiI6MzIsImd1aWxkIjoiTm9ydGh3YXRjaCIsInZpcCI6MiwiYmFkZ2UiOlsxLDQsOV0sImZyYW1lIjoiZ29sZCJ9";
        std::string batch;
        for (int i = 0; i < _count && !_quit; ++i) {
            const std::string n = std::to_string(i);
            batch += "<message from='" + room + "/flooder' to='reader@localhost/r' type='groupchat' id='f" + n +
                     "'><body>message " + n + " of the flood, as long as a line of chat</body><extra xmlns="
                     "'urn:valdor:chat:0'>" + extra + "</extra><stanza-id xmlns='urn:xmpp:sid:0' by='" + room +
                     "' id='a" + n + "'/></message>";
            // Messages are gathered into writes of a little over 32 KB, so that system calls for
            // single lines do not set the pace. The second condition sends the last, smaller
            // batch.
            if (batch.size() > 32768 || i + 1 == _count) {
                if (!say(batch)) return;
                batch.clear();
            }
        }
        await("</stream:stream>");  // until the client goes
    }

    const int _count;
    int _listen = -1, _client = -1, _port = 0;
    std::string _input;
    std::atomic<bool> _quit{false};
    Clock::time_point _started;
    std::thread _thread;
};

struct Counter : gotyeapi::GotyeDelegate {
    int received = 0;
    bool loggedIn = false, entered = false;
    // Arrival time of the newest message; the rate ends here and not when the pumping loop notices
    // that it is done.
    Clock::time_point last;
    void onLogin(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeUser&) override { loggedIn = code == 0; }
    void onEnterRoom(gotyeapi::GotyeStatusCode code, const gotyeapi::GotyeRoom&) override { entered = code == 0; }
    void onReceiveMessage(const gotyeapi::GotyeMessage&, bool*) override {
        ++received;
        last = Clock::now();
    }
};

void BM_RoomFlood(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        FloodPeer peer(count);
        // Declared after the peer and so destroyed before it: the client goes while its server
        // still stands.
        gotyeapi::GotyeAPI api;
        gotyeapi::GotyeConfig config;
        config.endpoints = {gotyeapi::GotyeEndpoint{"127.0.0.1", peer.port()}};
        config.domain = "localhost";
        config.account = "reader";
        config.password = "pw-reader";
        api.init(config);
        Counter counter;
        api.addListener(counter);
        // Reports no result of its own: if the login times out, the run goes on and ends in the
        // missing messages error below.
        auto pumpFor = [&](double seconds, const std::function<bool()>& done) {
            const auto end = Clock::now() + std::chrono::duration<double>(seconds);
            while (!done() && Clock::now() < end) {
                api.mainLoop();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        api.login("reader", nullptr);
        pumpFor(10, [&] { return counter.loggedIn; });
        api.enterRoom(gotyeapi::GotyeRoom(kRoom));
        // Taken before the loop pumps the room entry, so the growth includes what entering costs
        // as well as the messages.
        const double before = residentMegabytes();
        double at10k = 0, longest = 0;
        int frames = 0;
        const auto frame = std::chrono::microseconds(16667);
        // The limit grows with the flood: 180 s for 15,000 messages, 1,030 s for 100,000.
        const auto giveUp = Clock::now() + std::chrono::seconds(30 + count / 100);
        auto next = Clock::now();
        while (counter.received < count && Clock::now() < giveUp) {
            const auto start = Clock::now();
            api.mainLoop();
            // Frames pumped before the room is entered are left out of the longest frame.
            if (counter.entered)
                longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            ++frames;
            // Zero means not sampled yet. One frame can take in many messages, so the sample falls
            // on the first frame at or past 10,000.
            if (!at10k && counter.received >= 10000) at10k = residentMegabytes();
            // Frames keep to a fixed grid, so a small delay is caught up: after a 25 ms frame the
            // next is still due at 33.3 ms. After a 40 ms frame, more than one whole frame late,
            // the grid starts again from the present.
            next += frame;
            std::this_thread::sleep_until(next);
            if (Clock::now() > next + frame) next = Clock::now();  // a late frame does not shorten the next
        }
        // If nothing arrived, last is still the clock's epoch and the difference is not positive;
        // the test below then reports a rate of 0.
        const double seconds = std::chrono::duration<double>(counter.last - peer.started()).count();
        state.counters["received"] = counter.received;
        state.counters["msgs_per_s"] = seconds > 0 ? counter.received / seconds : 0;
        state.counters["longest_frame_ms"] = longest;
        state.counters["rss_growth_mb"] = residentMegabytes() - before;
        if (at10k) state.counters["rss_growth_at_10k_mb"] = at10k - before;
        if (counter.received < count) state.SkipWithError("not every message arrived");
        api.removeListener(counter);
    }
}
// One iteration is a whole session with its own peer and API. Real time is reported because the
// bench thread sleeps between frames, which CPU time would not show.
BENCHMARK(BM_RoomFlood)->Arg(15000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
