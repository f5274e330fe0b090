// The SDK message router. Main thread only.
#include "sdk/OrvelMessage.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>
#include <vector>

#include "engine/base/Log.h"
#include "sdk/ExitCallBackImpl.h"
#include "sdk/GameProxy.h"
#include "sdk/QXUserListenerImpl.h"

namespace {
const char* const kLoginEvent = "ORVEL_S2C_LOGIN";
const char* const kExitEvent = "ORVEL_S2C_EXIT";
}  // namespace

OrvelMessage* OrvelMessage::create() {
    // Routers live for the process: the SDK's listeners may call them until the end.
    static auto* routers = new std::vector<std::unique_ptr<OrvelMessage>>();
    routers->emplace_back(new OrvelMessage());
    // The vector holds pointers, so its growth moves no router and earlier results stay valid.
    // Each call adds another router.
    return routers->back().get();
}

OrvelMessage::OrvelMessage() {
    using Handler = int (OrvelMessage::*)(const std::string&);
    const std::pair<const char*, Handler> table[] = {
        {"ORVEL_C2S_LOGIN", &OrvelMessage::OnUseLoginEvent}, {"ORVEL_SET_USER_LS", &OrvelMessage::SetUserListener},
        {"ORVEL_C2S_LOGOUT", &OrvelMessage::Logout},         {"ORVEL_C2S_UPDATE", &OrvelMessage::SetExtRoleData},
        {"ORVEL_C2S_OPEN_NOTICE", &OrvelMessage::OpenNotice}, {"ORVEL_C2S_ROLE", &OrvelMessage::SetRoleInfo},
        {"ORVEL_C2S_EXIT", &OrvelMessage::Exit},             {"ORVEL_C2S_HARD", &OrvelMessage::sendHardware},
    };
    // Handlers are bound to this object's address, so a router must stay where it was created.
    for (const auto& entry : table) RegBattleListener(entry.first, NativeHandler::bind(this, entry.second));
}

// The 1 means the request was passed on, not that it succeeded: the proxy may refuse it, which
// shows only in the log.
int OrvelMessage::OnUseLoginEvent(const std::string& data) {
    GameProxy::Login(data.c_str());
    return 1;
}

int OrvelMessage::SetUserListener(const std::string&) {
    // Each request makes a new listener pointing back to this router; the proxy drops its hold on
    // the previous one.
    GameProxy::SetUserListener(std::make_shared<QXUserListenerImpl>(this));
    return 1;
}

int OrvelMessage::Logout(const std::string& data) {
    GameProxy::Logout(data.c_str());
    return 1;
}

int OrvelMessage::SetExtRoleData(const std::string& data) {
    GameProxy::SetExtRoleData(data.c_str());
    return 1;
}

int OrvelMessage::OpenNotice(const std::string& data) {
    GameProxy::OpenNotice(data.c_str());
    return 1;
}

int OrvelMessage::SetRoleInfo(const std::string& json) {
    engine::log("OrvelMessage::SetRoleInfo json:%s", json.c_str());
    rapidjson::Document doc;
    // Empty text is a parse error too, so it returns 0.
    if (doc.Parse(json.c_str(), json.size()).HasParseError()) return 0;
    // Anything but an object with a text "userAccount" has no account to show.
    const char* account = "";
    // FindMember may be used only on an object. Valid JSON such as [] or {"userAccount": 7} skips
    // the assignment, leaves the account empty and still returns 1. The pointer refers to text
    // inside doc and is valid only while doc lives.
    if (doc.IsObject()) {
        auto member = doc.FindMember("userAccount");
        if (member != doc.MemberEnd() && member->value.IsString()) account = member->value.GetString();
    }
    engine::log("OrvelMessage::SetRoleInfo(const std::string& json)...%s", account);
    engine::log("OrvelMessage::SetRoleInfo(const std::string& json)...endendend");
    return 1;
}

int OrvelMessage::Exit(const std::string&) {
    // The answer comes later through the callback: onGameExit returns to this router, while
    // onNo3rd ends the process.
    GameProxy::Exit(std::make_shared<ExitCallBackImpl>(this));
    return 1;
}

int OrvelMessage::sendHardware(const std::string& data) {
    GameProxy::sendHardware(data.c_str());
    return 1;
}

int OrvelMessage::LoginResult(int result, std::string event) {
    if (!hasListener(kLoginEvent)) return 0;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("result");
    writer.Int(result);
    writer.Key("event");
    // The writer escapes the text, so result 1 with event a"b becomes {"result":1,"event":"a\"b"}.
    // Passing the size keeps zero bytes from cutting it short.
    writer.String(event.data(), static_cast<rapidjson::SizeType>(event.size()));
    writer.EndObject();
    CallLua(kLoginEvent, buffer.GetString());
    return 1;
}

// Returns 0 whether or not a script was told, unlike LoginResult, whose 0 means nobody listens.
int OrvelMessage::onGameExit() {
    if (hasListener(kExitEvent)) CallLua(kExitEvent, "");
    return 0;
}
