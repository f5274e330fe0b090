// A script's HTTP request. The shared HttpClient retains it from onRequest() until the
// response callback has run on the main thread; the script handler is this object's own
// reference and is dropped with it. Main thread only.
#include "voice/CNetRequest.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "engine/net/HttpClient.h"
#include "engine/net/HttpResponse.h"
#include "engine/script/LuaArgs.h"
#include "engine/script/LuaEngine.h"
#include "engine/script/ScriptValue.h"

using engine::network::HttpClient;
using engine::network::HttpResponse;

namespace {
const int kJsonTimeoutSeconds = 1;
const char* const kJsonHeader = "Content-Type: application/json";
}  // namespace

CNetRequest::CNetRequest() = default;

CNetRequest::~CNetRequest() = default;

CNetRequest* CNetRequest::createWithUrl(engine::ScriptHandler handler, const char* url, int method) {
    auto* request = new CNetRequest();
    if (request->initWithListener(std::move(handler), url, method)) return request;
    request->release();
    return nullptr;
}

bool CNetRequest::initWithListener(engine::ScriptHandler handler, const char* url, int method) {
    m_handler = std::move(handler);
    return initWithUrl(url, method);
}

bool CNetRequest::initWithUrl(const char* url, int method) {
    setUrl(url ? url : "");
    int timeout = m_timeout;
    if (method == -1) {
        setRequestType(Type::POST);
        setHeaders({kJsonHeader});
        timeout = kJsonTimeoutSeconds;
    } else {
        setRequestType(method == 1 ? Type::POST : Type::GET);
    }
    HttpClient* client = HttpClient::getInstance();
    client->setTimeoutForConnect(timeout);
    client->setTimeoutForRead(timeout);
    setResponseCallback([this](HttpClient* c, HttpResponse* response) { onRequestRet(c, response); });
    return true;
}

CNetRequest* CNetRequest::setPOSTData(const char* data, int size) {
    setRequestData(data, data ? static_cast<size_t>(std::max(0, size)) : 0);
    return this;
}

void CNetRequest::onRequest() {
    // A second send would release a count that is no longer ours and free the request
    // while the client still holds it.
    if (m_bSent) {
        engine::log("CNetRequest: already sent, ignored: %s", getUrl().c_str());
        return;
    }
    m_bSent = true;
    HttpClient::getInstance()->send(this);
    release();
}

void CNetRequest::onRequestRet(HttpClient*, HttpResponse* response) {
    if (!response || !m_handler) return;
    m_responseCode = static_cast<int>(response->getResponseCode());
    const char* name = "failed";
    if (response->isSucceed() && m_responseCode == 200) {
        name = "completed";
        const std::vector<char>& body = response->getResponseDataRef();
        m_responseData.assign(body.begin(), body.end());
    }
    engine::ScriptValueMap payload;
    payload["name"] = engine::ScriptValue(name);
    payload["request"] = engine::ScriptValue(this, "CNetRequest");
    m_handler.call({engine::ScriptValue(payload)});
}

int CNetRequest::getResponseDataLua() {
    return getResponseDataLua(engine::LuaEngine::getInstance()->getLuaStack()->getLuaState());
}

int CNetRequest::getResponseDataLua(lua_State* L) {
    engine::lua::pushString(L, m_responseData);
    return 1;
}
