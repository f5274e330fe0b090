// A plain MAM client over libstrophe: one connection, one page in flight.
#include "support/ArchiveReader.h"

#include <strophe.h>

#include <chrono>
#include <cstring>
#include <utility>

#include "im/Stanzas.h"

using namespace gotyeapi;

namespace chat_test {

namespace {

// Everything the handlers of one read see.
struct Read {
    xmpp_ctx_t* ctx = nullptr;
    xmpp_conn_t* conn = nullptr;
    bool connected = false, ended = false;
    std::string queryId, roomJid;
    ArchiveReader::Page page;
    bool answered = false;
    std::string failure;
    std::string first;  // the oldest id of the page just answered
};

int onResult(xmpp_conn_t*, xmpp_stanza_t* stanza, void* data) {
    auto& r = *static_cast<Read*>(data);
    xmpp_stanza_t* result = child(stanza, "result", kNsMam);
    if (!result || attr(result, "queryid") != r.queryId || Jid(attr(stanza, "from")).bare() != r.roomJid) return 1;
    xmpp_stanza_t* forwarded = child(result, "forwarded", kNsForward);
    xmpp_stanza_t* original = forwarded ? xmpp_stanza_get_child_by_name(forwarded, "message") : nullptr;
    xmpp_stanza_t* body = original ? xmpp_stanza_get_child_by_name(original, "body") : nullptr;
    r.page.bodies.push_back(textOf(body));
    return 1;
}

int onFin(xmpp_conn_t*, xmpp_stanza_t* stanza, void* data) {
    auto& r = *static_cast<Read*>(data);
    r.answered = true;
    if (attr(stanza, "type") != "result") {
        r.failure = "page refused: " + errorCondition(stanza);
        return 0;
    }
    xmpp_stanza_t* fin = child(stanza, "fin", kNsMam);
    r.page.complete = attr(fin, "complete") == "true";
    xmpp_stanza_t* set = fin ? child(fin, "set", kNsRsm) : nullptr;
    r.first = textOf(set ? xmpp_stanza_get_child_by_name(set, "first") : nullptr);
    return 0;
}

void onConnection(xmpp_conn_t*, xmpp_conn_event_t event, int, xmpp_stream_error_t*, void* data) {
    auto& r = *static_cast<Read*>(data);
    if (event == XMPP_CONN_CONNECT) {
        r.connected = true;
    } else {
        r.ended = true;
    }
}

// Runs the connection until `done` or 30 s pass (generous: a loaded machine).
template <typename Done>
bool runUntil(Read& r, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < end) xmpp_run_once(r.ctx, 10);
    return done();
}

}  // namespace

ArchiveReader::ArchiveReader(std::string host, int port, std::string domain, std::string account,
                             std::string password)
    : _host(std::move(host)), _domain(std::move(domain)), _account(std::move(account)),
      _password(std::move(password)), _port(port) {}

std::vector<ArchiveReader::Page> ArchiveReader::readRoom(const std::string& roomJid, int pageSize) {
    _error.clear();
    std::vector<Page> pages;
    Read r;
    r.roomJid = roomJid;
    r.ctx = xmpp_ctx_new(nullptr, nullptr);
    r.conn = xmpp_conn_new(r.ctx);
    xmpp_conn_set_flags(r.conn, XMPP_CONN_FLAG_DISABLE_SM);
    xmpp_conn_set_jid(r.conn, (_account + "@" + _domain + "/archive-reader").c_str());
    xmpp_conn_set_pass(r.conn, _password.c_str());
    xmpp_handler_add(r.conn, onResult, nullptr, "message", nullptr, &r);
    if (xmpp_connect_client(r.conn, _host.c_str(), static_cast<unsigned short>(_port), onConnection, &r) != XMPP_EOK ||
        !runUntil(r, [&] { return r.connected || r.ended; }) || !r.connected) {
        _error = "no login as " + _account;
    }
    std::string before;
    for (int n = 1; _error.empty(); ++n) {
        r.page = Page{};
        r.answered = false;
        r.queryId = "q" + std::to_string(n);
        const std::string id = "page" + std::to_string(n);
        xmpp_stanza_t* iq = xmpp_iq_new(r.ctx, "set", id.c_str());
        xmpp_stanza_set_to(iq, roomJid.c_str());
        xmpp_stanza_t* query = adopt(iq, element(r.ctx, "query", kNsMam));
        xmpp_stanza_set_attribute(query, "queryid", r.queryId.c_str());
        xmpp_stanza_t* set = adopt(query, element(r.ctx, "set", kNsRsm));
        addText(r.ctx, set, "max", std::to_string(pageSize));
        addText(r.ctx, set, "before", before);
        xmpp_id_handler_add(r.conn, onFin, id.c_str(), &r);
        xmpp_send(r.conn, iq);
        xmpp_stanza_release(iq);
        if (!runUntil(r, [&] { return r.answered || r.ended; }) || !r.failure.empty()) {
            _error = r.failure.empty() ? "page " + std::to_string(n) + " did not come" : r.failure;
            break;
        }
        const bool last = r.page.complete || r.page.bodies.empty();
        pages.push_back(std::move(r.page));
        if (last) break;
        if (r.first.empty()) {
            _error = "page " + std::to_string(n) + " names no oldest message";
            break;
        }
        before = r.first;
    }
    if (r.connected && !r.ended) {
        xmpp_disconnect(r.conn);
        runUntil(r, [&] { return r.ended; });
    }
    xmpp_conn_release(r.conn);
    xmpp_ctx_free(r.ctx);
    if (!_error.empty()) pages.clear();
    return pages;
}

}  // namespace chat_test
