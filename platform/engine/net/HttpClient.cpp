// The HTTP client. The network thread reuses one easy handle (so connections are kept) and
// drives it through a multi handle, so that destroyInstance() can wake a stalled transfer at
// once. Request objects are retained and released on the main thread only.
#include "engine/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>

#include "engine/base/Director.h"
#include "engine/net/CurlGlobal.h"
#include "engine/net/HttpResponse.h"

namespace engine {
namespace network {

namespace {

HttpClient* g_instance = nullptr;  // main thread

size_t appendBytes(char* data, size_t size, size_t count, void* user) {
    auto* out = static_cast<std::vector<char>*>(user);
    out->insert(out->end(), data, data + size * count);
    return size * count;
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

HttpClient::HttpClient() {
    ensureCurlGlobalInit();
    _multi = curl_multi_init();
}

HttpClient::~HttpClient() {
    _liveness.end();
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        _stopping = true;
        _abort = true;
    }
    _queueCondition.notify_all();
    if (_multi) curl_multi_wakeup(_multi);
    if (_thread.joinable()) _thread.join();
    // The thread is gone: what it never started is ours to release.
    for (Job& job : _pending) job.request->release();
    _pending.clear();
    if (_multi) curl_multi_cleanup(_multi);
}

void HttpClient::send(HttpRequest* request) {
    if (!request) return;
    request->retain();
    Job job{request,
            request->getUrl(),
            request->getRequestType(),
            request->getRequestData(),
            request->getHeaders(),
            _connectTimeout.load(),
            _readTimeout.load()};
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        _pending.push_back(std::move(job));
        if (!_thread.joinable()) _thread = std::thread(&HttpClient::networkLoop, this);
    }
    _queueCondition.notify_one();
}

void HttpClient::networkLoop() {
    CURL* easy = curl_easy_init();  // one handle, reused, so kept connections are reused too
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(_queueMutex);
            _queueCondition.wait(lock, [this] { return _stopping || !_pending.empty(); });
            if (_stopping) break;
            job = std::move(_pending.front());
            _pending.pop_front();
        }
        Result result = perform(easy, job);
        // After a stop the queued function finds the client gone and only releases.
        deliver(job.request, std::move(result));
    }
    if (easy) curl_easy_cleanup(easy);
}

HttpClient::Result HttpClient::perform(CURL* easy, const Job& job) {
    Result result;
    if (!easy || !_multi) {
        result.error = "can not create a curl handle";
        return result;
    }
    curl_easy_reset(easy);

    char errorText[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    for (const std::string& line : job.headers) headers = curl_slist_append(headers, line.c_str());

    curl_easy_setopt(easy, CURLOPT_URL, job.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::max(0, job.connectTimeout)));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(std::max(0, job.readTimeout)));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, appendBytes);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &result.header);
    if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (job.type == HttpRequest::Type::POST) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // A non-null pointer even for an empty body, or curl would read the body from stdin.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, job.body.empty() ? "" : job.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.body.size()));
    }

    CURLcode code = CURLE_OK;
    bool aborted = false;
    curl_multi_add_handle(_multi, easy);
    for (;;) {
        int running = 0;
        if (curl_multi_perform(_multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        bool done = false;
        while (CURLMsg* msg = curl_multi_info_read(_multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                code = msg->data.result;
                done = true;
            }
        }
        if (done) break;
        if (_abort) {
            aborted = true;
            break;
        }
        curl_multi_poll(_multi, nullptr, 0, 1000, nullptr);
    }
    curl_multi_remove_handle(_multi, easy);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(headers);

    if (aborted) {
        result.error = "request aborted: the client is shutting down";
    } else if (code != CURLE_OK) {
        result.error = errorText[0] ? errorText : curl_easy_strerror(code);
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
