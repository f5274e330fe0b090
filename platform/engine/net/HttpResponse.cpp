// The outcome of one request. Main thread only, because it holds a count of its request
// and engine reference counts are not atomic.
#include "engine/net/HttpResponse.h"

#include "engine/net/HttpRequest.h"

namespace engine {
namespace network {

HttpResponse::HttpResponse(HttpRequest* request) : _request(request) {
    if (_request) _request->retain();
}

HttpResponse::~HttpResponse() {
    if (_request) _request->release();
}

}  // namespace network
}  // namespace engine
