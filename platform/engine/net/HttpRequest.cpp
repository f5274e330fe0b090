// One HTTP request. Plain data on the main thread; the client copies what it sends, so the
// network thread never reads this object.
#include "engine/net/HttpRequest.h"

namespace engine {
namespace network {

HttpRequest* HttpRequest::create() {
    auto* request = new HttpRequest();
    request->autorelease();
    return request;
}

HttpRequest::HttpRequest() = default;
HttpRequest::~HttpRequest() = default;

void HttpRequest::setRequestData(const char* data, size_t size) {
    if (!data) size = 0;
    _body.assign(data, data + size);
}

}  // namespace network
}  // namespace engine
