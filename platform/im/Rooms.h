// The IM SDK stand-in's rooms and messages: entering and leaving MUC rooms, sending text
// and voice messages (a room's echo confirms a room send), and receiving them from rooms
// and players, each kept in the local lists. On a cluster a room runs on one node and dies
// with it, telling nobody: each joined room is checked by a self-ping (XEP-0410), and one
// found gone, or refusing a message as from a stranger, is entered again without a word to
// the player, the refused message sent once more. A lost session's rooms are entered again
// when it is back. Owned by GotyeAPI. Main thread.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "im/Contacts.h"
#include "im/Delivery.h"
#include "im/GotyeRoom.h"
#include "im/MessageStore.h"
#include "im/Session.h"

namespace gotyeapi {

class Rooms : public SessionPart {
public:
    Rooms(Session& session, Delivery& delivery, MessageStore& store, const Contacts& contacts);

    void enterRoom(const GotyeRoom& room);
    void leaveRoom(const GotyeRoom& room);
    bool isInRoom(const GotyeRoom& room) const;
    void sendMessage(const GotyeMessage& message);

    // Reads text, extra data and voice media of a message stanza; false for none.
    bool readPayload(Stanza* stanza, GotyeMessage& message) const;

    // Room sends whose echo did not come in time fail; rooms due a self-ping get one.
    void step();

    bool take(Stanza* stanza) override;
    void sessionStarted(bool resumed) override;
    void sessionEnded(bool resumable) override;

private:
    using Clock = std::chrono::steady_clock;
    struct PendingSend {
        GotyeMessage message;
        Clock::time_point deadline;
        bool resent = false;  // already refused once by a room that had died
    };
    struct RoomState {
        bool joined = false;
        bool entering = false;
        bool leaving = false;
        bool rejoining = false;  // entering again, unseen: still joined for the player
        Clock::time_point rejoinAgain;  // when an unanswered entry is asked again
        bool pinging = false;
        Clock::time_point nextPing;
        std::vector<PendingSend> held;  // sends waiting for the room to be back
    };

    void handlePresence(Stanza* presence);
    void handleMessage(Stanza* stanza);
    Stanza* buildMessage(const GotyeMessage& message, const std::string& id);
    void sendJoin(uint32_t room);
    void transmit(PendingSend send);
    // The room no longer has us (its node died): enter it again, holding its sends.
    void rejoin(uint32_t room, RoomState& state);
    void selfPing(uint32_t room, RoomState& state);
    void failHeld(RoomState& state, GotyeStatusCode code);

    Session& _session;
    Delivery& _delivery;
    MessageStore& _store;
    const Contacts& _contacts;
    std::map<uint32_t, RoomState> _rooms;
    std::map<std::string, PendingSend> _sends;  // room sends waiting for their echo
    std::vector<uint32_t> _resume;              // the lost session's rooms
    unsigned _generation = 0;                   // of the session, for late ping answers
};

}  // namespace gotyeapi
