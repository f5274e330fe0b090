// One place where libcurl transfers are set up: every transfer of the engine and the game
// runs under a policy its caller states (time-outs, stall limit, body cap, redirects) with
// http and https as the only schemes, redirects included, and ends at once when its stop
// token is set. Owned by its caller; one thread uses it at a time. Kept between requests,
// it keeps its connections for the next one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/StopToken.h"

// curl's own handle typedefs (repeating them is legal), to keep curl.h out of this header.
typedef void CURL;
typedef void CURLM;

namespace engine {
namespace network {

struct TransferPolicy {
    const char* name = "transfer";  // begins the transfer's log lines
    long connectTimeoutSeconds = 30;
    // Once connected, no byte moved either way for this long ends the transfer. 0: no limit.
    long stallSeconds = 0;
    long totalSeconds = 0;       // the whole transfer; 0: no limit
    uint64_t maxBodyBytes = 0;   // the response body, counted as it arrives; 0: no limit
    bool followRedirects = true;
    long maxRedirects = 5;
};

class Transfer {
public:
    enum class End {
        Done,         // the exchange completed, whatever its HTTP status
        Failed,       // connect, time-out, protocol or scheme refused, a dropped connection
        Stalled,      // no byte moved for the policy's stallSeconds
        TooLarge,     // the body passed maxBodyBytes
        Stopped,      // the stop token was set
        SinkStopped,  // onBody returned false
    };
    struct Result {
        End end = End::Failed;
        int curlCode = 0;        // CURLcode; never 0 unless Done (a stop or a stall names its own)
        long status = 0;         // HTTP status of the last response, 0 when none came
        std::string error;       // empty when Done
        uint64_t received = 0;   // body bytes
        std::vector<char> body;  // the body, when no onBody was set
        bool done() const { return end == End::Done; }
    };

    explicit Transfer(const TransferPolicy& policy = TransferPolicy());
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    void setPolicy(const TransferPolicy& policy) { _policy = policy; }
    const TransferPolicy& policy() const { return _policy; }

    // The next request. A GET unless a body, a form or an upload is given; all of it is
    // cleared when perform() returns.
    void setUrl(const std::string& url) { _url = url; }
    void addHeader(const std::string& line) { _headers.push_back(line); }  // "Name: value"
    void setPostBody(const char* data, size_t size);                        // copied
    // A multipart/form-data POST: a file read as it is sent, and text fields.
    void addFormFile(const std::string& name, const std::string& path, const std::string& type);
    void addFormField(const std::string& name, const std::string& value);
    // A PUT of `size` bytes read from `in` (the caller's, open until perform() returns).
    void setUpload(FILE* in, uint64_t size);

    // The response, on the thread running perform(). onBody returning false ends the
    // transfer (End::SinkStopped); without onBody the body is kept in Result::body.
    // onHeader sees every header line, status lines included, without the line break.
    std::function<bool(const char* data, size_t size)> onBody;
    std::function<void(const std::string& line)> onHeader;

    // Runs the request to its end. Blocks; returns within a few tens of milliseconds
    // of `stop` being set.
    Result perform(const StopToken& stop);

    // While perform() runs (from onBody and onHeader): the status of the response being
    // received, and the length it announced (-1 when none).
    long status() const;
    int64_t contentLength() const;

    struct Run;  // one perform()'s progress, seen by curl's callbacks

private:
    void clearRequest();

    TransferPolicy _policy;
    CURL* _easy;
    CURLM* _multi;
    std::string _url;
    std::vector<std::string> _headers;
    enum class Method { Get, Post, Form, Put } _method = Method::Get;
    std::vector<char> _postBody;
    struct FormPart {
        std::string name, value, type;
        bool file;
    };
    std::vector<FormPart> _form;
    FILE* _upload = nullptr;
    uint64_t _uploadSize = 0;
};

}  // namespace network
}  // namespace engine
