// The HTTP client. Its worker reuses one Transfer (so connections are kept), which a stop
// ends at once, so destroyInstance() does not wait for a stalled server. Request objects
// are retained and released on the main thread only.
#include "engine/net/HttpClient.h"

#include <algorithm>

#include "engine/base/Director.h"
#include "engine/net/HttpResponse.h"

namespace engine {
namespace network {

namespace {

HttpClient* g_instance = nullptr;  // main thread

// The request a queued job holds: released on the main thread when the job is dropped by
// a stop before it ran; a job that runs hands it on to deliver().
struct HeldRequest {
    explicit HeldRequest(HttpRequest* r) : request(r) {}
    ~HeldRequest() {
        if (request) request->release();
    }
    HttpRequest* request;
};

void appendLine(std::vector<char>& out, const std::string& line) {
    out.insert(out.end(), line.begin(), line.end());
    out.push_back('\r');
    out.push_back('\n');
}

}  // namespace

HttpClient* HttpClient::getInstance() {
    if (!g_instance) g_instance = new HttpClient();
    return g_instance;
}

void HttpClient::destroyInstance() {
    HttpClient* client = g_instance;
    g_instance = nullptr;
    delete client;
}

HttpClient::HttpClient() : _worker("http") {}

HttpClient::~HttpClient() {
    _liveness.end();
    // Aborts the transfer in progress; the requests never started are released here.
    _worker.stop();
}

void HttpClient::send(HttpRequest* request) {
    if (!request) return;
    request->retain();
    Job job{request->getUrl(),
            request->getRequestType(),
            request->getRequestData(),
            request->getHeaders(),
            _connectTimeout.load(),
            _readTimeout.load(),
            request->getResponseLimit()};
    auto held = std::make_shared<HeldRequest>(request);
    _worker.post([this, held, job = std::move(job)](const StopToken& stop) {
        Result result = perform(job, stop);
        HttpRequest* answered = held->request;
        held->request = nullptr;
        // After a stop the queued function finds the client gone and only releases.
        deliver(answered, std::move(result));
    });
}

HttpClient::Result HttpClient::perform(const Job& job, const StopToken& stop) {
    TransferPolicy policy;
    policy.name = "http";
    policy.connectTimeoutSeconds = std::max(0, job.connectTimeout);
    policy.totalSeconds = std::max(0, job.readTimeout);
    policy.maxBodyBytes = job.responseLimit;
    _transfer.setPolicy(policy);
    _transfer.setUrl(job.url);
    for (const std::string& line : job.headers) _transfer.addHeader(line);
    if (job.type == HttpRequest::Type::POST) _transfer.setPostBody(job.body.data(), job.body.size());
    Result result;
    _transfer.onHeader = [&result](const std::string& line) { appendLine(result.header, line); };
    Transfer::Result done = _transfer.perform(stop);
    _transfer.onHeader = nullptr;

    result.status = done.status;
    result.passedLimit = done.end == Transfer::End::TooLarge;
    result.body = std::move(done.body);
    if (done.end == Transfer::End::Stopped) {
        result.error = "request aborted: the client is shutting down";
    } else if (!done.done()) {
        result.error = done.error;
    } else if (result.status >= 400) {
        result.error = "HTTP status " + std::to_string(result.status);
    } else {
        result.succeeded = true;
    }
    return result;
}

void HttpClient::deliver(HttpRequest* request, Result result) {
    // Not the guarded post: a request whose client is gone still needs its release.
    std::weak_ptr<const std::atomic<bool>> watch = _liveness.watch();
    HttpClient* client = this;
    auto shared = std::make_shared<Result>(std::move(result));
    Director::getInstance()->getScheduler()->performFunctionInMainThread([watch, client, request, shared] {
        if (!Liveness::alive(watch)) {
            request->release();
            return;
        }
        auto* response = new HttpResponse(request);
        response->setSucceed(shared->succeeded);
        response->setResponseCode(shared->status);
        response->setResponseData(std::move(shared->body));
        response->setResponseHeader(std::move(shared->header));
        response->setErrorBuffer(shared->error);
        response->setPassedLimit(shared->passedLimit);
        client->_errorBuffer = shared->error;
        // A copy: the callback may replace its own request's callback or drop the client.
        HttpResponseCallback callback = request->getResponseCallback();
        if (callback) callback(client, response);
        response->release();
        request->release();
    });
}

}  // namespace network
}  // namespace engine
