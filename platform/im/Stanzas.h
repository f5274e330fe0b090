// XMPP stanza helpers of the IM SDK stand-in: building and reading libstrophe stanzas,
// JIDs, the names and room ids of our mapping, and error codes. Free functions on
// caller-owned stanzas; the thread that owns the connection's context.
#pragma once

#include <cstdint>
#include <string>

#include "im/GotyeStatusCode.h"

struct _xmpp_ctx_t;
struct _xmpp_stanza_t;

namespace gotyeapi {

using Stanza = _xmpp_stanza_t;

extern const char* const kLogTag;  // "gotye"
extern const char* const kNsChat;  // our extra data and voice elements
extern const char* const kNsMuc;
extern const char* const kNsMucUser;
extern const char* const kNsMam;
extern const char* const kNsRsm;
extern const char* const kNsForward;
extern const char* const kNsDelay;
extern const char* const kNsStanzaId;
extern const char* const kNsBlocking;
extern const char* const kNsVcard;
extern const char* const kNsUpload;
extern const char* const kNsOob;
extern const char* const kNsStanzas;
extern const char* const kNsPing;

// Owns a stanza made here until it is handed on.
struct StanzaRef {
    Stanza* s;
    explicit StanzaRef(Stanza* stanza) : s(stanza) {}
    ~StanzaRef();
    StanzaRef(const StanzaRef&) = delete;
    StanzaRef& operator=(const StanzaRef&) = delete;
    Stanza* release() {
        Stanza* out = s;
        s = nullptr;
        return out;
    }
};

Stanza* element(_xmpp_ctx_t* ctx, const char* name, const char* ns = nullptr);
// Adds `child` to `parent` and gives up this side's reference.
Stanza* adopt(Stanza* parent, Stanza* child);
void addText(_xmpp_ctx_t* ctx, Stanza* parent, const char* name, const std::string& text);
std::string textOf(Stanza* e);
std::string attr(Stanza* e, const char* name);
Stanza* child(Stanza* e, const char* name, const char* ns);

// "node@domain/resource" split; any part may be empty.
struct Jid {
    std::string node, domain, resource;
    explicit Jid(const std::string& jid);
    std::string bare() const { return node.empty() ? domain : node + "@" + domain; }
};

// Whether two JIDs name the same address: node and domain compared without case, as
// servers fold them (so an answer from "alice@localhost" is the one asked of
// "ALICE@localhost"), the resource as it is.
bool sameJid(const std::string& a, const std::string& b);

// A room id from a room's node: decimal, 1 to 2^32 - 1.
bool roomIdOf(const std::string& node, uint32_t& id);
// Chat names are JID nodes: plain, no characters that XMPP or our mapping reserve.
bool validName(const std::string& name);
// Seconds since 1970 from an XEP-0082 stamp ("2026-12-24T00:40:00.123Z"); now when unreadable.
uint32_t stampSeconds(const std::string& stamp);
// The defined condition of an error stanza ("not-acceptable"); "" for none.
std::string errorCondition(Stanza* stanza);
// The status code of an error stanza's defined condition.
GotyeStatusCode codeOfError(Stanza* stanza);

}  // namespace gotyeapi
