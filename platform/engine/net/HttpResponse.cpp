// The outcome of one request. Main thread only, because it holds a count of its request
// and engine reference counts are not atomic.
#include "engine/net/HttpResponse.h"

#include <strings.h>

#include "engine/net/HttpRequest.h"

namespace engine {
namespace network {

HttpResponse::HttpResponse(HttpRequest* request) : _request(request) {
    if (_request) _request->retain();
}

HttpResponse::~HttpResponse() {
    if (_request) _request->release();
}

std::string HttpResponse::getHeader(const std::string& name) const {
    std::string value;
    size_t start = 0;
    while (start < _header.size()) {
        size_t end = start;
        while (end < _header.size() && _header[end] != '\n') ++end;
        std::string line(_header.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, 5, "HTTP/") == 0) {
            value.clear();  // a new response begins: only the last one counts
            continue;
        }
        if (line.size() > name.size() && line[name.size()] == ':' &&
            strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            const size_t first = line.find_first_not_of(" \t", name.size() + 1);
            value = first == std::string::npos ? std::string() : line.substr(first);
        }
    }
    return value;
}

}  // namespace network
}  // namespace engine
