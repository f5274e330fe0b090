// One HTTP request made by a script: GET, POST or a JSON POST with short timeouts, sent
// through the engine's shared HttpClient; the outcome goes to one script handler as
// "completed" or "failed". Engine reference counted; main thread only.
#pragma once

#include <string>

#include "engine/net/HttpRequest.h"
#include "engine/script/ScriptHandler.h"

struct lua_State;

namespace engine {
namespace network {
class HttpResponse;
}
}  // namespace engine

class CNetRequest : public engine::network::HttpRequest {
public:
    // The caller owns the one count (not autoreleased) until onRequest() hands it over.
    static CNetRequest* createWithUrl(engine::ScriptHandler handler, const char* url, int method);

    bool initWithListener(engine::ScriptHandler handler, const char* url, int method);
    // Applies the mode (0 GET, 1 POST, -1 JSON POST, anything else GET) and sets the
    // shared client's timeouts, which then hold for every later request of any caller.
    bool initWithUrl(const char* url, int method);

    // The first `size` bytes of `data` become the body (zero bytes kept).
    CNetRequest* setPOSTData(const char* data, int size);

    // Sends once; later calls are ignored, since the caller's count is gone by then.
    void onRequest();
    void onRequestRet(engine::network::HttpClient* client, engine::network::HttpResponse* response);

    // Pushes the body of the last successful response, exact length; returns 1.
    int getResponseDataLua();
    int getResponseDataLua(lua_State* L);  // onto the calling script's state
    int getResponseCode() const { return m_responseCode; }
    const std::string& getResponseData() const { return m_responseData; }
    bool isSent() const { return m_bSent; }

    ~CNetRequest() override;

private:
    CNetRequest();

    std::string m_responseData;
    engine::ScriptHandler m_handler;
    int m_timeout = 20;
    int m_responseCode = 0;
    bool m_bSent = false;
};
