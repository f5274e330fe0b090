// Rooms and messages over XMPP: MUC presence, groupchat and chat messages.
#include "im/Rooms.h"

#include <strophe.h>

#include <cstdlib>
#include <cstring>

#include "engine/base/Log.h"

namespace gotyeapi {

// Only references are kept, so the session, the delivery queue, the store and the contacts must
// all outlive this object.
Rooms::Rooms(Session& session, Delivery& delivery, MessageStore& store, const Contacts& contacts)
    : _session(session), _delivery(delivery), _store(store), _contacts(contacts) {}

// Stays true while a room is silently entered again, because rejoin leaves joined set. That is
// what lets sendMessage accept a message and hold it. Offline it is false whatever the entry says.
bool Rooms::isInRoom(const GotyeRoom& room) const {
    auto it = _rooms.find(static_cast<uint32_t>(room.id));
    return _session.online() && it != _rooms.end() && it->second.joined;
}

// Answers through Delivery in every case but a repeated request. Success is not known here: it is
// reported by handlePresence once the room sends back our own presence.
void Rooms::enterRoom(const GotyeRoom& room) {
    const auto id = static_cast<uint32_t>(room.id);
    GotyeRoom target(id);
    auto report = [this, target](GotyeStatusCode code) {
        _delivery.post([code, target](GotyeDelegate& d) { d.onEnterRoom(code, target); });
    };
    if (!_session.online()) return report(GotyeStatusCodeOffline);
    // The id is kept as 32 bits from here on. Without this check 4294967296 would be cut to 0 and
    // ask for a different room.
    if (room.id <= 0 || room.id > 0xffffffffLL) return report(GotyeStatusCodeInvalidArgument);
    // Creates the entry before the join goes out, since handlePresence ignores presences from
    // rooms that have none.
    RoomState& state = _rooms[id];
    if (state.joined) return report(GotyeStatusCodeOK);
    if (state.entering) return;  // the first request reports
    state.entering = true;
    sendJoin(id);
}

// Serves first entries and repeated ones alike. The caller sets entering or rejoining first, and
// that flag alone tells handlePresence how to treat the room's answer.
void Rooms::sendJoin(uint32_t id) {
    xmpp_ctx_t* ctx = _session.ctx();
    StanzaRef presence(xmpp_presence_new(ctx));
    xmpp_stanza_set_to(presence.s, (_session.roomJid(id) + "/" + _session.nick()).c_str());
    xmpp_stanza_t* x = adopt(presence.s, element(ctx, "x", kNsMuc));
    xmpp_stanza_t* history = adopt(x, element(ctx, "history"));
    xmpp_stanza_set_attribute(history, "maxstanzas", "0");  // history comes from the archive
    _session.send(presence.s);
}

void Rooms::rejoin(uint32_t id, RoomState& state) {
    // A failed ping and a refused message can both discover the same loss. The second one must not
    // send another join or push the retry time back.
    if (state.rejoining) return;
    engine::log(engine::LogLevel::Warn, kLogTag, "room %u no longer has us (its node died?): entering it again", id);
    state.rejoining = true;
    // If the room has not answered by then, step sends the join again, and goes on doing so at
    // this interval.
    state.rejoinAgain = Clock::now() + Session::kAnswerTimeout;
    sendJoin(id);
}

void Rooms::selfPing(uint32_t id, RoomState& state) {
    // Keeps step from sending another ping until this one is answered or times out.
    state.pinging = true;
    xmpp_ctx_t* ctx = _session.ctx();
    xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", nullptr);
    xmpp_stanza_set_to(iq, (_session.roomJid(id) + "/" + _session.nick()).c_str());
    adopt(iq, element(ctx, "ping", kNsPing));
    // The answer may come after the session ended and the same room was entered in a new one. The
    // number taken here lets the callback tell that the entry it finds is not the one it pinged
    // for.
    const unsigned generation = _generation;
    _session.sendIq(iq, [this, id, generation](Stanza* reply, GotyeStatusCode code) {
        // Looked up again instead of capturing the reference, because the entry may be erased
        // while the ping is on its way.
        auto it = _rooms.find(id);
        if (generation != _generation || it == _rooms.end()) return;
        RoomState& state = it->second;
        state.pinging = false;
        // The interval runs from the answer, not from the sending, so a slow server does not get
        // pings closer together.
        state.nextPing = Clock::now() + std::chrono::seconds(_session.config().roomPingSeconds);
        // XEP-0410: these two say we are not an occupant; a result, or an error from our own
        // client (service-unavailable, feature-not-implemented), that we are; a timeout or
        // a server error says nothing, and the next ping asks again.
        const std::string condition = code == GotyeStatusCodeOK ? "" : errorCondition(reply);
        if (state.joined && (condition == "not-acceptable" || condition == "item-not-found")) rejoin(id, state);
    });
}

// Reports every waiting send as failed with the given code and leaves the list empty. Callers that
// erase the room must call this first, as the list goes with the entry.
void Rooms::failHeld(RoomState& state, GotyeStatusCode code) {
    auto held = std::move(state.held);
    state.held.clear();
    for (PendingSend& send : held) {
        GotyeMessage m = send.message;
        _delivery.post([code, m](GotyeDelegate& d) { d.onSendMessage(code, m); });
    }
}

void Rooms::leaveRoom(const GotyeRoom& room) {
    const auto id = static_cast<uint32_t>(room.id);
    GotyeRoom target(id);
    auto it = _rooms.find(id);
    // A room still being entered counts as not joined, so leaving it is refused with NotInRoom.
    // When offline, that is the code reported instead.
    if (!_session.online() || it == _rooms.end() || !it->second.joined) {
        const GotyeStatusCode code = _session.online() ? GotyeStatusCodeNotInRoom : GotyeStatusCodeOffline;
        _delivery.post([code, target](GotyeDelegate& d) { d.onLeaveRoom(code, target); });
        return;
    }
    // The entry stays until the room confirms with our own unavailable presence. This flag then
    // makes handlePresence report OK, where an exit nobody asked for gives NotInRoom.
    it->second.leaving = true;
    StanzaRef presence(xmpp_presence_new(_session.ctx()));
    xmpp_stanza_set_type(presence.s, "unavailable");
    xmpp_stanza_set_to(presence.s, (_session.roomJid(id) + "/" + _session.nick()).c_str());
    _session.send(presence.s);
}

// Claims every presence and message, even those its handlers then ignore, so parts asked later
// never see them. The name is not null here: the session checks it before passing a stanza on.
bool Rooms::take(Stanza* stanza) {
    const char* name = xmpp_stanza_get_name(stanza);
    if (!strcmp(name, "presence")) {
        handlePresence(stanza);
        return true;
    }
    if (!strcmp(name, "message")) {
        handleMessage(stanza);
        return true;
    }
    return false;
}

// The session is already online when this is called, so enterRoom gets past its offline check.
// After a fresh login the remembered rooms are simply dropped.
void Rooms::sessionStarted(bool resumed) {
    auto resume = std::move(_resume);
    _resume.clear();
    // Reported as any entry is, so that the player learns each room is back.
    if (resumed)
        for (uint32_t id : resume) enterRoom(GotyeRoom(id));
}

void Rooms::sessionEnded(bool resumable) {
    // Makes ping answers that belong to the ended session recognisable as stale.
    ++_generation;
    // A logout while a lost session is being restored calls this again with false. Clearing first
    // then forgets the rooms that were to be entered again.
    _resume.clear();
    for (auto& entry : _rooms) {
        // Rooms whose entry was still unanswered are kept too, so the player's request is repeated
        // in the next session.
        if (resumable && (entry.second.joined || entry.second.entering)) _resume.push_back(entry.first);
        failHeld(entry.second, GotyeStatusCodeOffline);
    }
    _rooms.clear();
    // Nothing waiting for an echo is carried into the next session: each send is reported as
    // Offline, and sending it again is left to the player.
    auto sends = std::move(_sends);
    _sends.clear();
    for (auto& entry : sends) {
        GotyeMessage m = entry.second.message;
        _delivery.post([m](GotyeDelegate& d) { d.onSendMessage(GotyeStatusCodeOffline, m); });
    }
}

void Rooms::handlePresence(Stanza* presence) {
    Jid from(attr(presence, "from"));
    uint32_t id = 0;
    // Only the conference service speaks for rooms. Presences from anywhere else, such as other
    // users, end here.
    if (from.domain != _session.conferenceService() || !roomIdOf(from.node, id)) return;
    auto it = _rooms.find(id);
    if (it == _rooms.end()) return;
    RoomState& state = it->second;
    GotyeRoom room(id);
    const std::string type = attr(presence, "type");
    // An error matters only while an entry is being asked for. For a room that is simply joined it
    // changes nothing.
    if (type == "error") {
        const GotyeStatusCode code = codeOfError(presence);
        if (state.entering) {
            _rooms.erase(it);
            _delivery.post([code, room](GotyeDelegate& d) { d.onEnterRoom(code, room); });
        } else if (state.rejoining) {
            // The room would not have us back: for the player, it put us out.
            engine::log(engine::LogLevel::Warn, kLogTag, "room %u refused us back (%d)", id, static_cast<int>(code));
            // Must come before the erase, because state refers into the entry being removed.
            failHeld(state, code);
            _rooms.erase(it);
            _delivery.post([room](GotyeDelegate& d) { d.onLeaveRoom(GotyeStatusCodeNotInRoom, room); });
        }
        return;
    }
    // Status 110 marks a presence as being about ourselves (XEP-0045). Those of other occupants
    // carry no such status and are dropped below, so only our own coming and going changes the
    // room's state.
    bool self = false;
    if (xmpp_stanza_t* x = child(presence, "x", kNsMucUser)) {
        for (xmpp_stanza_t* c = xmpp_stanza_get_children(x); c; c = xmpp_stanza_get_next(c)) {
            const char* name = xmpp_stanza_get_name(c);
            if (name && !strcmp(name, "status") && attr(c, "code") == "110") self = true;
        }
    }
    if (!self) return;
    if (type == "unavailable") {
        // Read before the erase destroys the entry it lives in.
        const bool asked = state.leaving;
        failHeld(state, GotyeStatusCodeNotInRoom);
        _rooms.erase(it);
        const GotyeStatusCode code = asked ? GotyeStatusCodeOK : GotyeStatusCodeNotInRoom;
        _delivery.post([code, room](GotyeDelegate& d) { d.onLeaveRoom(code, room); });
    } else if (state.rejoining) {
        // The player never learned of the loss, so no onEnterRoom is posted. The held messages go
        // out now, each with a new id and a full time limit, but with its resent mark kept.
        state.rejoining = false;
        engine::log(engine::LogLevel::Info, kLogTag, "room %u: back in it", id);
        auto held = std::move(state.held);
        state.held.clear();
        for (PendingSend& send : held) transmit(std::move(send));
    } else if (!state.joined) {
        // Only the first self-presence gets here and is reported. Later ones for a joined room
        // match no branch.
        state.joined = true;
        state.entering = false;
        state.nextPing = Clock::now() + std::chrono::seconds(_session.config().roomPingSeconds);
        _delivery.post([room](GotyeDelegate& d) { d.onEnterRoom(GotyeStatusCodeOK, room); });
    }
}

// --- messages ------------------------------------------------------------------------------

Stanza* Rooms::buildMessage(const GotyeMessage& message, const std::string& id) {
    // The caller owns the returned stanza and has to release it, which both callers do through
    // StanzaRef.
    xmpp_ctx_t* ctx = _session.ctx();
    const bool room = message.receiver.type == GotyeChatTargetTypeRoom;
    const std::string to = room ? _session.roomJid(static_cast<uint32_t>(message.receiver.id))
                                : _session.userJid(message.receiver.name);
    xmpp_stanza_t* m = xmpp_message_new(ctx, room ? "groupchat" : "chat", to.c_str(), id.c_str());
    const bool voice = message.type == GotyeMessageTypeAudio;
    // Other XMPP clients see the voice message's URL.
    xmpp_message_set_body(m, voice ? message.media.url.c_str() : message.text.c_str());
    if (message.hasExtraData()) {
        // Extra data is raw bytes, which XML text cannot carry as they are. The encoded copy
        // belongs to the context and is freed once the stanza has its own.
        char* encoded = xmpp_base64_encode(ctx, reinterpret_cast<const unsigned char*>(message.getExtraData()),
                                           message.getExtraDataLen());
        xmpp_stanza_t* extra = adopt(m, element(ctx, "extra", kNsChat));
        xmpp_stanza_t* t = xmpp_stanza_new(ctx);
        xmpp_stanza_set_text(t, encoded ? encoded : "");
        adopt(extra, t);
        if (encoded) xmpp_free(ctx, encoded);
    }
    if (voice) {
        // This element, not the body, is what readPayload goes by to tell voice from text, so the
        // URL is written here as well.
        xmpp_stanza_t* v = adopt(m, element(ctx, "voice", kNsChat));
        xmpp_stanza_set_attribute(v, "url", message.media.url.c_str());
        xmpp_stanza_set_attribute(v, "duration", std::to_string(message.media.duration).c_str());
        xmpp_stanza_t* oob = adopt(m, element(ctx, "x", kNsOob));
        addText(ctx, oob, "url", message.media.url);
    }
    return m;
}

// A private message is stored and reported OK as soon as it is handed to the session, so OK does
// not mean it arrived. A room message is stored and reported only when its echo comes back.
void Rooms::sendMessage(const GotyeMessage& message) {
    // Refused or sent, the message reported is the player's own.
    GotyeMessage sent = message;
    sent.sender = _session.user();
    auto fail = [this, sent](GotyeStatusCode code) {
        _delivery.post([code, sent](GotyeDelegate& d) { d.onSendMessage(code, sent); });
    };
    if (!_session.online()) return fail(GotyeStatusCodeOffline);
    if (message.getExtraDataLen() > GotyeMessage::kMaxExtraData) return fail(GotyeStatusCodeInvalidArgument);
    if (message.type != GotyeMessageTypeText && message.type != GotyeMessageTypeAudio)
        return fail(GotyeStatusCodeInvalidArgument);
    if (message.type == GotyeMessageTypeAudio && message.media.url.empty()) return fail(GotyeStatusCodeInvalidArgument);
    const bool room = message.receiver.type == GotyeChatTargetTypeRoom;
    if (room) {
        if (!isInRoom(GotyeRoom(static_cast<uint32_t>(message.receiver.id)))) return fail(GotyeStatusCodeNotInRoom);
    } else if (!validName(message.receiver.name)) {
        return fail(GotyeStatusCodeInvalidArgument);
    }
    if (room) {
        // A room's echo of our message says it was delivered (and gives its archive id).
        PendingSend send{sent, Clock::now() + Session::kAnswerTimeout};
        // isInRoom has just found this entry, so the lookup does not create a new one.
        RoomState& state = _rooms[static_cast<uint32_t>(message.receiver.id)];
        // The time limit is already running, so a held message still fails by timeout if the room
        // does not come back.
        if (state.rejoining) return state.held.push_back(std::move(send));
        return transmit(std::move(send));
    }
    StanzaRef stanza(buildMessage(sent, _session.nextId("m")));
    _session.send(stanza.s);
    _store.add(sent.receiver, sent);
    _delivery.post([sent](GotyeDelegate& d) { d.onSendMessage(GotyeStatusCodeOK, sent); });
}

// Each transmission gets a new id, the key under which an echo or a refusal finds the send. A
// message sent twice therefore cannot be matched by a late answer to its first attempt.
void Rooms::transmit(PendingSend send) {
    const std::string id = _session.nextId("m");
    StanzaRef stanza(buildMessage(send.message, id));
    _session.send(stanza.s);
    // Replaces the limit that ran while the message was held, giving the room the full time to
    // echo it.
    send.deadline = Clock::now() + Session::kAnswerTimeout;
    _sends[id] = std::move(send);
}

void Rooms::step() {
    const auto now = Clock::now();
    for (auto it = _sends.begin(); it != _sends.end();) {
        if (it->second.deadline > now) {
            ++it;
            continue;
        }
        // Copied out before the erase frees it. The delegate is called later from the queue, so it
        // cannot change the map during this loop.
        GotyeMessage m = it->second.message;
        it = _sends.erase(it);
        _delivery.post([m](GotyeDelegate& d) { d.onSendMessage(GotyeStatusCodeTimeout, m); });
    }
    // What follows needs a connection. The loop above does not, and finds nothing once
    // sessionEnded has emptied the list.
    if (!_session.online()) return;
    for (auto& entry : _rooms) {
        RoomState& state = entry.second;
        // Held sends are not in _sends, so they need their own expiry. The attempt to enter the
        // room goes on even when all of them have failed.
        for (auto held = state.held.begin(); held != state.held.end();) {
            if (held->deadline > now) {
                ++held;
                continue;
            }
            GotyeMessage m = held->message;
            held = state.held.erase(held);
            _delivery.post([m](GotyeDelegate& d) { d.onSendMessage(GotyeStatusCodeTimeout, m); });
        }
        if (state.rejoining && state.rejoinAgain <= now) {
            state.rejoinAgain = now + Session::kAnswerTimeout;
            sendJoin(entry.first);
        }
        // A room being entered again is not pinged: the join already asks the same question, and a
        // negative answer would only call for another one.
        if (state.joined && !state.rejoining && !state.pinging && state.nextPing <= now) selfPing(entry.first, state);
    }
}

// May return false with the type and URL already filled in, so the caller must drop the message in
// that case.
bool Rooms::readPayload(Stanza* stanza, GotyeMessage& message) const {
    xmpp_stanza_t* body = xmpp_stanza_get_child_by_name(stanza, "body");
    xmpp_stanza_t* voice = child(stanza, "voice", kNsChat);
    if (!body && !voice) return false;  // subjects, chat states, receipts
    message.type = voice ? GotyeMessageTypeAudio : GotyeMessageTypeText;
    if (voice) {
        message.media.url = attr(voice, "url");
        const std::string duration = attr(voice, "duration");
        // Missing or non-numeric text gives 0. Limiting before the cast keeps huge values from
        // wrapping: 900000 becomes 600000, and so does "-1", which strtoul turns into its largest
        // value.
        const unsigned long ms = strtoul(duration.c_str(), nullptr, 10);
        message.media.duration = ms > 600000 ? 600000 : static_cast<unsigned>(ms);
        // The compare is case-sensitive, and an empty URL fails it too. The whole message is
        // refused then, even if it has a body.
        if (message.media.url.compare(0, 7, "http://") != 0 && message.media.url.compare(0, 8, "https://") != 0)
            return false;
    } else {
        message.text = textOf(body);
    }
    if (xmpp_stanza_t* extra = child(stanza, "extra", kNsChat)) {
        // The limit rounds up to whole groups of four characters and adds one group. Were
        // kMaxExtraData 10, that would be 12 / 3 * 4 + 4 = 20 characters, while 10 bytes need 16.
        const std::string encoded = textOf(extra);
        // Base64 of kMaxExtraData bytes; anything longer is dropped unread.
        if (!encoded.empty() && encoded.size() <= (GotyeMessage::kMaxExtraData + 2) / 3 * 4 + 4) {
            unsigned char* bytes = nullptr;
            size_t length = 0;
            xmpp_ctx_t* ctx = _session.ctx();
            xmpp_base64_decode_bin(ctx, encoded.c_str(), encoded.size(), &bytes, &length);
            // Stays null when decoding fails. The message is then delivered without its extra
            // data.
            if (bytes) {
                // Checked again because the spare group lets more through: with a limit of 10, 20
                // characters pass the test above but can decode to 15 bytes.
                if (length <= GotyeMessage::kMaxExtraData) message.putExtraData(bytes, static_cast<unsigned>(length));
                xmpp_free(ctx, bytes);
            }
        } else if (!encoded.empty()) {
            engine::log(engine::LogLevel::Warn, kLogTag, "extra data of %zu characters dropped", encoded.size());
        }
    }
    return true;
}

void Rooms::handleMessage(Stanza* stanza) {
    const std::string type = attr(stanza, "type");
    const std::string id = attr(stanza, "id");
    if (type == "error") {
        auto it = _sends.find(id);
        // Private messages are never entered in _sends, so errors about them end here, as do
        // refusals of sends that already timed out.
        if (it == _sends.end()) return;
        // Only the room a message went to can refuse it (from its own or an occupant's JID).
        const auto roomId = static_cast<uint32_t>(it->second.message.receiver.id);
        if (!sameJid(Jid(attr(stanza, "from")).bare(), _session.roomJid(roomId))) {
            engine::log(engine::LogLevel::Warn, kLogTag, "refusal of %s from %s dropped: not room %u", id.c_str(),
                        attr(stanza, "from").c_str(), roomId);
            return;
        }
        PendingSend send = std::move(it->second);
        _sends.erase(it);
        // The player may have left the room meanwhile. There is then nothing to enter again, and
        // the refusal is reported.
        auto room = _rooms.find(roomId);
        // A room that does not know us: its node died and a new one runs it. We enter it
        // again and send once more; a second refusal is the player's.
        if (errorCondition(stanza) == "not-acceptable" && !send.resent && room != _rooms.end() && room->second.joined) {
            // Limits the repeat to one. The mark travels with the send through held and transmit,
            // so the next refusal skips this branch.
            send.resent = true;
            send.deadline = Clock::now() + Session::kAnswerTimeout;
            room->second.held.push_back(std::move(send));
            // Does nothing if the room is already being entered again. The message just joins the
            // others waiting.
            rejoin(roomId, room->second);
            return;
        }
        GotyeMessage m = send.message;
        const GotyeStatusCode code = codeOfError(stanza);
        _delivery.post([code, m](GotyeDelegate& d) { d.onSendMessage(code, m); });
        return;
    }
    Jid from(attr(stanza, "from"));
    // Only a starting value: readPayload sets the real type and content, and sender and receiver
    // follow below.
    GotyeMessage message = GotyeMessage::createTextMessage(GotyeChatTarget(), "");
    if (!readPayload(stanza, message)) return;
    if (xmpp_stanza_t* delay = child(stanza, "delay", kNsDelay)) message.date = stampSeconds(attr(delay, "stamp"));
    if (type == "groupchat") {
        uint32_t room = 0;
        // Without a resource the sender is the room itself and not an occupant, so there is no
        // player to name as sender.
        if (from.domain != _session.conferenceService() || !roomIdOf(from.node, room) || from.resource.empty())
            return;
        if (!isInRoom(GotyeRoom(room))) return;
        // A message can carry several stanza-id elements, stamped by different services. Only the
        // one whose "by" is this room gives an id from the room's own archive, so all children are
        // looked through.
        for (xmpp_stanza_t* c = xmpp_stanza_get_children(stanza); c; c = xmpp_stanza_get_next(c)) {
            const char* name = xmpp_stanza_get_name(c);
            const char* ns = xmpp_stanza_get_ns(c);
            if (name && ns && !strcmp(name, "stanza-id") && !strcmp(ns, kNsStanzaId) &&
                attr(c, "by") == _session.roomJid(room))
                message.archiveId = attr(c, "id");
        }
        message.receiver = GotyeRoom(room);
        message.sender = GotyeUser(from.resource);
        // Our own message coming back. It is matched by the id transmit gave it, and the copy we
        // sent is stored, completed with the archive id.
        if (from.resource == _session.nick()) {
            auto it = _sends.find(id);
            if (it == _sends.end()) return;  // our message from another session
            GotyeMessage sent = it->second.message;
            // Removed at once, or step would later report the delivered message as timed out.
            _sends.erase(it);
            sent.archiveId = message.archiveId;
            _store.add(sent.receiver, sent);
            _delivery.post([sent](GotyeDelegate& d) { d.onSendMessage(GotyeStatusCodeOK, sent); });
            return;
        }
        if (_contacts.isBlocked(from.resource)) return;
        _store.add(message.receiver, message);
    } else if (type == "chat" || type == "normal" || type.empty()) {
        // Private messages count only from players of our own server, since a sender is known by
        // name alone and the same name elsewhere would look identical.
        if (from.domain != _session.domain() || !validName(from.node)) return;
        if (_contacts.isBlocked(from.node)) return;
        message.sender = GotyeUser(from.node);
        message.receiver = _session.user();
        // Filed under the sender, because the receiver is ourselves. sendMessage files its own
        // under the receiver, so both sides of a conversation share one list.
        _store.add(message.sender, message);
    } else {
        return;
    }
    // Echoes of our own sends and messages from blocked players have returned before this point.
    _delivery.post([message](GotyeDelegate& d) {
        bool download = false;
        d.onReceiveMessage(message, &download);
    });
}

}  // namespace gotyeapi
