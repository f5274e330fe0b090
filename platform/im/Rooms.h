// The IM SDK stand-in's rooms and messages: entering and leaving MUC rooms, sending text
// and voice messages (a room's echo confirms a room send), and receiving them from rooms
// and players, each kept in the local lists. Owned by GotyeAPI. Main thread.
#pragma once

#include <chrono>
#include <map>
#include <string>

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

    // Room sends whose echo did not come in time fail.
    void step();

    bool take(Stanza* stanza) override;
    void sessionEnded() override;

private:
    using Clock = std::chrono::steady_clock;
    struct RoomState {
        bool joined = false;
        bool entering = false;
        bool leaving = false;
    };
    struct PendingSend {
        GotyeMessage message;
        Clock::time_point deadline;
    };

    void handlePresence(Stanza* presence);
    void handleMessage(Stanza* stanza);
    Stanza* buildMessage(const GotyeMessage& message, const std::string& id);

    Session& _session;
    Delivery& _delivery;
    MessageStore& _store;
    const Contacts& _contacts;
    std::map<uint32_t, RoomState> _rooms;
    std::map<std::string, PendingSend> _sends;  // room sends waiting for their echo
};

}  // namespace gotyeapi
