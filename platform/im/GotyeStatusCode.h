// The IM SDK stand-in's enumerations: status codes, message, target and recording kinds.
// Plain values; any thread.
#pragma once

namespace gotyeapi {

// 0 is success; every other code names why an operation did not happen.
enum GotyeStatusCode {
    GotyeStatusCodeOK = 0,
    GotyeStatusCodeOffline = 1,         // not logged in, or the connection is gone
    GotyeStatusCodeTimeout = 2,         // the server did not answer in time
    GotyeStatusCodeNotInRoom = 3,       // the room was not entered
    GotyeStatusCodeForbidden = 4,       // the server refused (blocked, not allowed)
    GotyeStatusCodeNetworkError = 5,    // the server or a transfer could not be reached
    GotyeStatusCodeLoginFailed = 6,     // wrong or missing credentials
    GotyeStatusCodeInvalidArgument = 7, // a name, room or message that cannot be sent
    GotyeStatusCodeServerError = 8,     // the server answered with another error
    GotyeStatusCodeNotConfigured = 9,   // the app never gave the SDK its server
    GotyeStatusCodeBusy = 10,           // the same kind of request is still running
    GotyeStatusCodeMediaError = 11,     // a recording or a voice file could not be made or read
};

enum GotyeMessageType {
    GotyeMessageTypeText = 0,
    GotyeMessageTypeImage = 1,
    GotyeMessageTypeAudio = 2,
    GotyeMessageTypeUserData = 3,
};

enum GotyeChatTargetType {
    GotyeChatTargetTypeUser = 0,
    GotyeChatTargetTypeRoom = 1,
    GotyeChatTargetTypeGroup = 2,
};

enum GotyeWhineMode {
    GotyeWhineModeDefault = 0,
};

}  // namespace gotyeapi
