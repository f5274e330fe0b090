// The outcome of one HttpRequest, handed to the request's callback on the main thread:
// success flag, HTTP status, body and header bytes, error text. Reference counted; it
// retains its request. Made and released by the HttpClient on the main thread.
#pragma once

#include <string>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {
namespace network {

class HttpRequest;

class HttpResponse : public Ref {
public:
    explicit HttpResponse(HttpRequest* request);
    ~HttpResponse() override;

    HttpRequest* getHttpRequest() const { return _request; }

    // True when the transfer completed and the final HTTP status is 200..399. A status of
    // 400 or more, or any transfer failure (refused, timed out, dropped), is a failure.
    bool isSucceed() const { return _succeeded; }
    // The final HTTP status; 0 when no response line arrived.
    long getResponseCode() const { return _responseCode; }
    // The body bytes exactly as received (also the partial body of a failed transfer).
    std::vector<char>* getResponseData() { return &_body; }
    const std::vector<char>& getResponseDataRef() const { return _body; }
    // Raw response header lines as received.
    std::vector<char>* getResponseHeader() { return &_header; }
    // The value of header `name` (any case) in the final response, after any redirect or
    // interim answer; "" when it has none.
    std::string getHeader(const std::string& name) const;
    // Why the request failed; empty on success.
    const char* getErrorBuffer() const { return _error.c_str(); }
    // The body passed the request's response limit: it failed as soon as it did.
    bool passedLimit() const { return _passedLimit; }

    void setSucceed(bool succeeded) { _succeeded = succeeded; }
    void setResponseCode(long code) { _responseCode = code; }
    void setResponseData(std::vector<char> body) { _body = std::move(body); }
    void setResponseHeader(std::vector<char> header) { _header = std::move(header); }
    void setErrorBuffer(const std::string& error) { _error = error; }
    void setPassedLimit(bool passed) { _passedLimit = passed; }

private:
    HttpRequest* _request;  // retained
    bool _succeeded = false;
    long _responseCode = 0;
    bool _passedLimit = false;
    std::vector<char> _body;
    std::vector<char> _header;
    std::string _error;
};

}  // namespace network
}  // namespace engine
