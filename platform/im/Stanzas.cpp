// XMPP stanza helpers over libstrophe.
#include "im/Stanzas.h"

#include <strophe.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <ctime>

namespace gotyeapi {

// Builds outgoing libstrophe stanzas and turns incoming ones into plain strings, addresses,
// numbers and status codes. An element is made with one reference, which adopt() hands to the
// parent, so releasing the root frees the tree. The readers accept a null stanza and yield an
// empty or null result, so lookups can be chained without checks between them.
const char* const kLogTag = "gotye";
const char* const kNsChat = "urn:valdor:chat:0";
const char* const kNsMuc = "http://jabber.org/protocol/muc";
const char* const kNsMucUser = "http://jabber.org/protocol/muc#user";
const char* const kNsMam = "urn:xmpp:mam:2";
const char* const kNsRsm = "http://jabber.org/protocol/rsm";
const char* const kNsForward = "urn:xmpp:forward:0";
const char* const kNsDelay = "urn:xmpp:delay";
const char* const kNsStanzaId = "urn:xmpp:sid:0";
const char* const kNsBlocking = "urn:xmpp:blocking";
const char* const kNsVcard = "vcard-temp";
const char* const kNsUpload = "urn:xmpp:http:upload:0";
const char* const kNsOob = "jabber:x:oob";
const char* const kNsStanzas = "urn:ietf:params:xml:ns:xmpp-stanzas";
const char* const kNsPing = "urn:xmpp:ping";

StanzaRef::~StanzaRef() {
    if (s) xmpp_stanza_release(s);
}

Stanza* element(xmpp_ctx_t* ctx, const char* name, const char* ns) {
    xmpp_stanza_t* e = xmpp_stanza_new(ctx);
    xmpp_stanza_set_name(e, name);
    if (ns) xmpp_stanza_set_ns(e, ns);
    return e;
}

// Adding a child takes a reference of the parent's own, so the one from creation is dropped here.
// The returned pointer is borrowed: it stays usable while the parent holds the child.
Stanza* adopt(Stanza* parent, Stanza* child) {
    xmpp_stanza_add_child(parent, child);
    xmpp_stanza_release(child);
    return child;
}

void addText(xmpp_ctx_t* ctx, Stanza* parent, const char* name, const std::string& text) {
    xmpp_stanza_t* e = adopt(parent, element(ctx, name));
    // Empty text leaves the bare element, with no text node inside.
    if (!text.empty()) {
        xmpp_stanza_t* t = xmpp_stanza_new(ctx);
        xmpp_stanza_set_text(t, text.c_str());
        adopt(e, t);
    }
}

std::string textOf(Stanza* e) {
    if (!e) return "";
    char* text = xmpp_stanza_get_text(e);
    std::string out = text ? text : "";
    // libstrophe returns an allocated copy, which must go back through the allocator of the same
    // context.
    if (text) xmpp_free(xmpp_stanza_get_context(e), text);
    return out;
}

std::string attr(Stanza* e, const char* name) {
    const char* v = e ? xmpp_stanza_get_attribute(e, name) : nullptr;
    // A missing attribute and an empty one look the same to the caller.
    return v ? v : "";
}

Stanza* child(Stanza* e, const char* name, const char* ns) {
    return e ? xmpp_stanza_get_child_by_name_and_ns(e, name, ns) : nullptr;
}

Jid::Jid(const std::string& jid) {
    size_t slash = jid.find('/');
    std::string bare = jid.substr(0, slash);
    if (slash != std::string::npos) resource = jid.substr(slash + 1);
    size_t at = bare.find('@');
    if (at == std::string::npos) {
        domain = bare;
    } else {
        node = bare.substr(0, at);
        domain = bare.substr(at + 1);
    }
}

bool sameJid(const std::string& a, const std::string& b) {
    const Jid x(a), y(b);
    // Equal sizes are required first, otherwise comparing over the length of x would let "al"
    // match "alice".
    return x.node.size() == y.node.size() && !strncasecmp(x.node.c_str(), y.node.c_str(), x.node.size()) &&
           x.domain.size() == y.domain.size() && !strncasecmp(x.domain.c_str(), y.domain.c_str(), x.domain.size()) &&
           x.resource == y.resource;
}

bool roomIdOf(const std::string& node, uint32_t& id) {
    // Ten digits are enough for 4294967295 and keep strtoull from overflowing; "9999999999" gets
    // past here and fails the range check below. On false, id is left untouched.
    if (node.empty() || node.size() > 10) return false;
    for (char c : node)
        if (c < '0' || c > '9') return false;
    const unsigned long long v = strtoull(node.c_str(), nullptr, 10);
    if (v == 0 || v > 0xffffffffULL) return false;
    id = static_cast<uint32_t>(v);
    return true;
}

bool validName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    // Read as unsigned, so that UTF-8 bytes from 0x80 up are not negative and pass the control
    // character test. The limit of 64 counts bytes, not letters.
    for (unsigned char c : name)
        if (c <= ' ' || strchr("\"&'/:<>@\x7f", c)) return false;
    return true;
}

uint32_t stampSeconds(const std::string& stamp) {
    struct tm t {};
    // Just the first 19 characters are parsed, as in "2026-12-24T00:40:00"; a fraction after them
    // is ignored, and timegm takes the fields as UTC whatever the device's zone.
    if (stamp.size() < 19 || !strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &t))
        return static_cast<uint32_t>(time(nullptr));
    return static_cast<uint32_t>(timegm(&t));
}

std::string errorCondition(Stanza* stanza) {
    xmpp_stanza_t* error = stanza ? xmpp_stanza_get_child_by_name(stanza, "error") : nullptr;
    for (xmpp_stanza_t* c = error ? xmpp_stanza_get_children(error) : nullptr; c; c = xmpp_stanza_get_next(c)) {
        const char* ns = xmpp_stanza_get_ns(c);
        const char* name = xmpp_stanza_get_name(c);
        // Children in other namespaces, such as application-specific details, are passed over.
        if (ns && name && !strcmp(ns, kNsStanzas)) return name;
    }
    return "";
}

GotyeStatusCode codeOfError(Stanza* stanza) {
    const std::string name = errorCondition(stanza);
    if (name == "forbidden" || name == "not-authorized" || name == "not-allowed" || name == "registration-required")
        return GotyeStatusCodeForbidden;
    if (name == "not-acceptable") return GotyeStatusCodeNotInRoom;
    if (name == "remote-server-not-found" || name == "remote-server-timeout" || name == "service-unavailable")
        return GotyeStatusCodeNetworkError;
    if (name == "bad-request" || name == "jid-malformed" || name == "item-not-found" || name == "policy-violation")
        return GotyeStatusCodeInvalidArgument;
    // Unlisted conditions land here, and so does a stanza without an error, so the caller must
    // already know that it holds one.
    return GotyeStatusCodeServerError;
}

}  // namespace gotyeapi
