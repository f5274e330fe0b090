// The router's login listener. Main thread.
#include "sdk/QXUserListenerImpl.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "sdk/OrvelMessage.h"

namespace {
// Answers every login callback of the SDK with one LoginResult call on the router, made of a
// result code and a text. After a success the text is the user record as JSON; after a failure or
// a logout it is empty, so the code alone tells those two apart.
enum LoginResultCode { kLoggedIn = 0, kLoginFailed = 1, kLoggedOut = 2 };
}  // namespace

std::string QXUserListenerImpl::userRecordJson(const QXUser& user) {
    // Holds pointers into `user` instead of copies, so the table must not outlive that record. Its
    // order is the order of the members in the JSON.
    const std::pair<const char*, const std::string*> members[] = {
        {"userId", &user.userId},           {"channelUserID", &user.channelUserId},
        {"channelID", &user.channelId},     {"channelLabel", &user.channelLabel},
        {"userName", &user.userName},       {"token", &user.token},
        {"productCode", &user.productCode},
    };
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const auto& m : members) {
        writer.Key(m.first);
        // Passing the length keeps a text with a zero byte inside whole, and the writer escapes
        // quotes and control characters.
        writer.String(m.second->data(), static_cast<rapidjson::SizeType>(m.second->size()));
    }
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The SDK's texts with a success, a failure and a logout are not the scripts' business.
void QXUserListenerImpl::onLoginSuccess(QXUser user, const char*) {
    m_router->LoginResult(kLoggedIn, userRecordJson(user));
}

void QXUserListenerImpl::onLoginFailed(const char*, const char*) { m_router->LoginResult(kLoginFailed, ""); }

void QXUserListenerImpl::onLogout(const char*) { m_router->LoginResult(kLoggedOut, ""); }
