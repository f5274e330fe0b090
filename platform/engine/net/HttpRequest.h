// One HTTP request for the engine's HttpClient: URL, method, body bytes, headers, a tag and
// the response callback. Reference counted (engine::Ref); the client retains it from send()
// until its callback has run. Built and read on the main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {
namespace network {

class HttpClient;
class HttpResponse;

using HttpResponseCallback = std::function<void(HttpClient*, HttpResponse*)>;

class HttpRequest : public Ref {
public:
    enum class Type { GET, POST };

    // An autoreleased request.
    static HttpRequest* create();
    // A request whose one count belongs to the caller (subclasses are made this way).
    HttpRequest();
    ~HttpRequest() override;

    void setUrl(const std::string& url) { _url = url; }
    const std::string& getUrl() const { return _url; }

    void setRequestType(Type type) { _type = type; }
    Type getRequestType() const { return _type; }

    // Replaces the body with `size` bytes of `data` (zero bytes kept). Sent with POST only.
    void setRequestData(const char* data, size_t size);
    const std::vector<char>& getRequestData() const { return _body; }
    size_t getRequestDataSize() const { return _body.size(); }

    // Whole header lines, e.g. "Content-Type: application/json".
    void setHeaders(const std::vector<std::string>& headers) { _headers = headers; }
    const std::vector<std::string>& getHeaders() const { return _headers; }

    // The most body bytes the response may have (0: no limit), counted as they arrive: the
    // request fails as soon as the body passes it, with an error text naming the limit.
    void setResponseLimit(size_t bytes) { _responseLimit = bytes; }
    size_t getResponseLimit() const { return _responseLimit; }

    void setTag(const std::string& tag) { _tag = tag; }
    const std::string& getTag() const { return _tag; }

    void setResponseCallback(HttpResponseCallback callback) { _callback = std::move(callback); }
    const HttpResponseCallback& getResponseCallback() const { return _callback; }

private:
    std::string _url;
    Type _type = Type::GET;
    std::vector<char> _body;
    std::vector<std::string> _headers;
    size_t _responseLimit = 0;
    std::string _tag;
    HttpResponseCallback _callback;
};

}  // namespace network
}  // namespace engine
