// A chat message of the IM SDK stand-in: text or voice, with the sender and receiver, a
// script-defined extra payload and, for voice, its media. Plain copyable record; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "im/GotyeChatTarget.h"
#include "im/GotyeMedia.h"

namespace gotyeapi {

struct GotyeMessage {
    int64_t id = 0;     // this process's number for the message
    uint32_t date = 0;  // seconds since 1970 (server time for archived messages)
    GotyeMessageType type = GotyeMessageTypeText;
    std::string text;
    GotyeChatTarget sender;
    GotyeChatTarget receiver;
    GotyeMedia media;
    std::string archiveId;  // the server archive's id, empty until the server gave one

    // Extra data larger than this is refused when sending and dropped when received.
    static constexpr size_t kMaxExtraData = 8192;

    static GotyeMessage createTextMessage(const GotyeChatTarget& receiver, const std::string& text);
    static GotyeMessage createAudioMessage(const GotyeChatTarget& receiver);

    void putExtraData(const void* data, unsigned length);
    bool hasExtraData() const { return !_extra.empty(); }
    const char* getExtraData() const { return _extra.data(); }
    unsigned getExtraDataLen() const { return static_cast<unsigned>(_extra.size()); }
    const std::string& extraData() const { return _extra; }

private:
    std::string _extra;
};

}  // namespace gotyeapi
