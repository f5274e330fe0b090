// Fuzz target: what a chat server sends the IM SDK stand-in. A fresh session logs in to a
// fake server on a loopback port (FakeChatServer) and is brought to where every reader has
// something to answer: room 7 joined, a room send waiting for its echo, an archive page
// asked for, the block list, the player's profile and bob's vCard asked for, and on demand
// a voice message's upload slot. Then the input goes to the client as the server's bytes,
// read by libstrophe and handled by the session's parts with their real checks (who sent
// it, which request it answers, which query).
// Input: one byte of set-up flags (bit 0: the archive asked is the private talk with bob,
// not room 7's; bit 1: an upload slot is asked for), then the stream's XML, in which @SEND@,
// @ARCHIVE@, @QUERY@, @BLOCKLIST@, @PROFILE@, @USERINFO@ and @SLOT@ stand for the ids of
// those requests (and @QUERY@ for the archive query's queryid).
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "FakeChatServer.h"
#include "FuzzEnvironment.h"
#include "FuzzTarget.h"
#include "im/GotyeAPI.h"

namespace {

using namespace gotyeapi;
using fuzz::FakeChatServer;

const uint32_t kRoom = 7;

// A forged upload slot may name any address: the upload it starts goes to a closed
// loopback port instead, so that no input sends anything off this machine. Set before main,
// while no thread reads the environment.
const bool kTransfersStayHere = [] {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        setenv(name, "http://127.0.0.1:1", 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    return true;
}();

// What the session reports, read through so that a report built from freed or unset data
// shows.
class Listener : public GotyeDelegate {
public:
    bool loggedIn = false, entered = false, talking = false;
    size_t seen = 0;

    void onLogin(GotyeStatusCode code, const GotyeUser&) override { loggedIn = code == GotyeStatusCodeOK; }
    void onEnterRoom(GotyeStatusCode code, const GotyeRoom& room) override {
        if (code == GotyeStatusCodeOK && room.id == kRoom) entered = true;
    }
    void onStartTalk(GotyeStatusCode code, const GotyeChatTarget&, bool) override {
        talking = code == GotyeStatusCodeOK;
    }
    void onSendMessage(GotyeStatusCode, const GotyeMessage& m) override { read(m); }
    void onReceiveMessage(const GotyeMessage& m, bool*) override { read(m); }
    void onStopTalk(GotyeStatusCode, bool, GotyeMessage& m, bool*) override { read(m); }
    void onGetBlockedList(GotyeStatusCode, const std::vector<GotyeUser>& users) override {
        for (const GotyeUser& u : users) seen += u.name.size();
    }
    void onGetProfile(GotyeStatusCode, const GotyeUser& user) override { seen += user.info.size(); }
    void onGetUserInfo(GotyeStatusCode, const GotyeUser& user) override { seen += user.info.size(); }
    void onLeaveRoom(GotyeStatusCode code, const GotyeRoom& room) override { seen += code + room.name.size(); }

    void read(const GotyeMessage& m) {
        seen += m.text.size() + m.sender.name.size() + m.receiver.name.size() + m.media.url.size() +
                m.archiveId.size() + m.date + m.media.duration;
        for (unsigned i = 0; i < m.getExtraDataLen(); ++i) seen += static_cast<unsigned char>(m.getExtraData()[i]);
    }
};

// One input's session and server. The set-up is the same for every input; a step of it that
// does not happen is a fault of the rig, not of the input, and stops the run.
class Rig {
public:
    Rig() : _server("alice@localhost") {
        if (!_server.port()) fail("no loopback socket for the fake server");
        GotyeConfig config;
        config.endpoints.push_back({"127.0.0.1", _server.port()});
        config.domain = "localhost";
        config.account = "alice";
        config.password = "pw-alice";
        _api.init(config);
        _api.addListener(_listener);
    }
    ~Rig() { _api.removeListener(_listener); }

    void setUp(bool privateArchive, bool slot) {
        _api.login("alice", nullptr);
        // The login's own requests: the block list and the profile.
        await("the login", [&] { return _listener.loggedIn && find("vCard", "") && find("blocklist", ""); });
        ids["@PROFILE@"] = find("vCard", "")->attr("id");
        _seen = _server.received().size();

        _api.enterRoom(GotyeRoom(kRoom));
        const FakeChatServer::Stanza& join = next("presence", "");
        _server.write("<presence from='" + join.attr("to") + "' to='alice@localhost/valdor-fuzz'>"
                      "<x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='member' role='participant'/>"
                      "<status code='110'/></x></presence>");
        await("the room's entry", [&] { return _listener.entered; });

        GotyeMessage text = GotyeMessage::createTextMessage(GotyeRoom(kRoom), "hello room");
        text.putExtraData("{\"lv\":3}", 8);
        _api.sendMessage(text);
        ids["@SEND@"] = next("message", "").attr("id");

        _api.getMessageList(privateArchive ? static_cast<GotyeChatTarget>(GotyeUser("bob")) : GotyeRoom(kRoom), true);
        const FakeChatServer::Stanza& archive = next("iq", "query");
        ids["@ARCHIVE@"] = archive.attr("id");
        ids["@QUERY@"] = archive.childAttrs.count("queryid") ? archive.childAttrs.at("queryid") : "";

        _api.reqBlockedList();
        ids["@BLOCKLIST@"] = next("iq", "blocklist").attr("id");
        _api.reqUserInfo(GotyeUser("bob"));
        ids["@USERINFO@"] = next("iq", "vCard").attr("id");

        if (slot) {
            _api.startTalk(GotyeRoom(kRoom), GotyeWhineModeDefault, false, 20000);
            await("the talk", [&] { return _listener.talking; });
            _api.stopTalk();
            ids["@SLOT@"] = next("iq", "request").attr("id");  // once the worker has encoded it
        }
    }

    // Writes `xml` to the client and pumps until it has read and handled all of it, or the
    // connection ended.
    void feed(const std::string& xml) {
        _server.write(xml);
        pumpUntil([&] { return _server.closed() || _server.drained(); }, nullptr);
        _api.mainLoop();  // what the last reads posted
        for (const GotyeChatTarget& t : {static_cast<GotyeChatTarget>(GotyeRoom(kRoom)),
                                         static_cast<GotyeChatTarget>(GotyeUser("bob"))})
            for (const GotyeMessage& m : _api.getMessageList(t, false)) _listener.read(m);
    }

    std::map<std::string, std::string> ids;  // placeholder -> what it stands for

private:
    [[noreturn]] static void fail(const std::string& what) {
        fprintf(stderr, "fuzz_chat_stanzas: the set-up failed: %s\n", what.c_str());
        abort();
    }

    // Pumps both ends until `done`; generous, for a loaded machine under a sanitizer.
    bool pumpUntil(const std::function<bool()>& done, const char* what) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            _server.step();
            _api.mainLoop();
            _server.step();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) {
                if (what) fail(std::string("no ") + what + " within 30 s");
                return false;
            }
            sched_yield();
        }
    }
    void await(const char* what, const std::function<bool()>& done) { pumpUntil(done, what); }

    const FakeChatServer::Stanza* find(const char* child, const char* to) const {
        for (const FakeChatServer::Stanza& s : _server.received())
            if (s.childName == child && s.attr("to") == to) return &s;
        return nullptr;
    }

    // The client's next stanza, which must be a `name` whose first child is `child` ("" for any).
    const FakeChatServer::Stanza& next(const char* name, const char* child) {
        await(name, [&] { return _server.received().size() > _seen; });
        const FakeChatServer::Stanza& s = _server.received()[_seen++];
        if (s.name != name || (*child && s.childName != child))
            fail(std::string("the client sent <") + s.name + "><" + s.childName + "> for <" + name + "><" + child + ">");
        return s;
    }

    FakeChatServer _server;  // outlives the session, which closes its connection first
    Listener _listener;
    GotyeAPI _api;
    size_t _seen = 0;
};

}  // namespace

VALDOR_FUZZ_TARGET(chat_stanzas) {
    if (size == 0) return;
    (void)kTransfersStayHere;
    fuzz::FuzzEnvironment::instance();  // the writable directory the voice files go to
    Rig rig;
    rig.setUp(data[0] & 1, data[0] & 2);
    std::string xml(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (const auto& id : rig.ids)
        for (size_t at = xml.find(id.first); at != std::string::npos; at = xml.find(id.first, at + id.second.size()))
            xml.replace(at, id.first.size(), id.second);
    rig.feed(xml);
}
