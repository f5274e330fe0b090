// The transfer. It drives its easy handle through a multi handle of its own, polled in
// short rounds, so that a stop or a stall is seen between rounds even when no byte comes.
// The stall is timed from the last moment a byte moved, as libcurl's LOW_SPEED options
// average over their window and let a burst followed by silence run on. The performing
// thread only.
#include "engine/net/Transfer.h"

#include <curl/curl.h>

#include <chrono>

#include "engine/base/Log.h"
#include "engine/net/CurlGlobal.h"

namespace engine {
namespace network {

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kPollMilliseconds = 50;  // how soon a stop or a stall is noticed
const char* const kSchemes = "http,https";
}  // namespace

// Lives on perform()'s stack and is handed to curl by address as the user pointer of all three
// callbacks, so it has to exist until the easy handle has left the multi handle. The two flags
// record why the body callback refused data, which curl's own code does not tell.
struct Transfer::Run {
    Transfer* owner = nullptr;
    Result result;
    curl_off_t down = 0;
    curl_off_t up = 0;
    Clock::time_point lastMove = Clock::now();
    bool tooLarge = false;
    bool sinkStopped = false;
};

namespace {

void moved(Transfer::Run& run) { run.lastMove = Clock::now(); }

}  // namespace


// When curl's global set-up fails both handles stay null; nothing is reported here, but each later
// perform() then returns a failed result.
Transfer::Transfer(const TransferPolicy& policy) : _policy(policy), _easy(nullptr), _multi(nullptr) {
    if (!ensureCurlGlobalInit()) return;
    _easy = curl_easy_init();
    _multi = curl_multi_init();
}

Transfer::~Transfer() {
    // The easy handle goes first, since curl wants the multi handle cleaned up last; the kept
    // connections close with it.
    if (_easy) curl_easy_cleanup(_easy);
    if (_multi) curl_multi_cleanup(_multi);
}

// The setter called last decides the method: a body followed by addFormField() is sent as a form,
// and the body is dropped unsent by clearRequest().
void Transfer::setPostBody(const char* data, size_t size) {
    _method = Method::Post;
    _postBody.assign(data, data + size);
}

void Transfer::addFormFile(const std::string& name, const std::string& path, const std::string& type) {
    _method = Method::Form;
    _form.push_back(FormPart{name, path, type, true});
}

void Transfer::addFormField(const std::string& name, const std::string& value) {
    _method = Method::Form;
    _form.push_back(FormPart{name, value, std::string(), false});
}

// Only the pointer is kept: the file is read during perform() from its current position and is
// never closed here.
void Transfer::setUpload(FILE* in, uint64_t size) {
    _method = Method::Put;
    _upload = in;
    _uploadSize = size;
}

long Transfer::status() const {
    long status = 0;
    if (_easy) curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

int64_t Transfer::contentLength() const {
    curl_off_t length = -1;
    if (_easy) curl_easy_getinfo(_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return static_cast<int64_t>(length);
}

// The policy and the onBody and onHeader receivers are not part of the request, so they carry over
// to the next one until the caller replaces them.
void Transfer::clearRequest() {
    _url.clear();
    _headers.clear();
    _method = Method::Get;
    _postBody.clear();
    _form.clear();
    _upload = nullptr;
    _uploadSize = 0;
}

Transfer::Result Transfer::perform(const StopToken& stop) {
    Run run;
    run.owner = this;
    const std::string url = _url;
    // The result's end is already Failed by default. The request is cleared on this path too, so
    // its headers or form parts cannot leak into the next one.
    if (!_easy || !_multi) {
        run.result.curlCode = CURLE_FAILED_INIT;
        run.result.error = "can not create a curl handle";
        engine::log("%s: %s: %s", _policy.name, url.c_str(), run.result.error.c_str());
        clearRequest();
        return run.result;
    }
    CURL* easy = _easy;
    // Because every option is gone after this, all of them are set again below for each request,
    // even those that did not change.
    curl_easy_reset(easy);  // keeps the connections, drops every option

    char errorText[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    // Append copies the line and returns the head of the list, so starting from null builds the
    // whole list.
    for (const std::string& line : _headers) headers = curl_slist_append(headers, line.c_str());
    curl_mime* form = nullptr;

    // The lambdas capture nothing, as only then do they convert to the plain function pointers
    // curl takes; everything they need comes through the user pointer.
    curl_write_callback body = [](char* data, size_t size, size_t count, void* user) -> size_t {
        auto& r = *static_cast<Run*>(user);
        const size_t bytes = size * count;
        moved(r);
        const uint64_t limit = r.owner->_policy.maxBodyBytes;
        // Tested before the chunk is counted or passed on. With a limit of 100 and 90 received, 10
        // more bytes are accepted (100 is not above 100), while 11 are refused whole and received
        // stays 90.
        if (limit > 0 && r.result.received + bytes > limit) {
            r.tooLarge = true;
            // Returning fewer bytes than were offered makes curl end the transfer with a write
            // error; the flag set above lets perform() name the real cause.
            return 0;
        }
        r.result.received += bytes;
        if (r.owner->onBody) {
            if (!r.owner->onBody(data, bytes)) {
                r.sinkStopped = true;
                return 0;
            }
        } else {
            r.result.body.insert(r.result.body.end(), data, data + bytes);
        }
        return bytes;
    };
    curl_write_callback header = [](char* data, size_t size, size_t count, void* user) -> size_t {
        auto& r = *static_cast<Run*>(user);
        const size_t bytes = size * count;
        moved(r);
        if (r.owner->onHeader) {
            // The data is not zero-terminated, hence the explicit length. The blank line that
            // closes a header block reaches onHeader as an empty string.
            std::string line(data, bytes);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            r.owner->onHeader(line);
        }
        return bytes;
    };
    curl_xferinfo_callback progress = [](void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) -> int {
        auto& r = *static_cast<Run*>(user);
        // Curl also calls this while nothing moves, so only a changed counter resets the stall
        // clock. For uploads it is the one sign of progress, as no other callback here sees
        // outgoing bytes.
        if (down != r.down || up != r.up) {
            r.down = down;
            r.up = up;
            moved(r);
        }
        return 0;
    };

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for its time-outs, which would not suit a transfer running on
    // a worker thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kSchemes);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kSchemes);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, _policy.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, _policy.maxRedirects);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, _policy.connectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, _policy.totalSeconds);
    if (_policy.maxBodyBytes > 0)  // refuses at once what announces more; the count catches the rest
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(_policy.maxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &run);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &run);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &run);
    // Without this curl never calls the progress callback, and a long upload would look stalled.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    switch (_method) {
    case Method::Get:
        break;
    case Method::Post:
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // A non-null pointer even for an empty body, or curl would read it from stdin.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, _postBody.empty() ? "" : _postBody.data());
        // The explicit size keeps zero bytes in the body; otherwise curl would measure it as a C
        // string. Curl does not copy the body, so _postBody must stay unchanged until the transfer
        // ends.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(_postBody.size()));
        break;
    case Method::Form:
        form = curl_mime_init(easy);
        for (const FormPart& part : _form) {
            curl_mimepart* p = curl_mime_addpart(form);
            curl_mime_name(p, part.name.c_str());
            if (part.file) {
                curl_mime_filedata(p, part.value.c_str());
                if (!part.type.empty()) curl_mime_type(p, part.type.c_str());
            } else {
                curl_mime_data(p, part.value.data(), part.value.size());
            }
        }
        curl_easy_setopt(easy, CURLOPT_MIMEPOST, form);
        break;
    case Method::Put:
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        // No read function is set, so curl's default one reads this FILE with fread.
        curl_easy_setopt(easy, CURLOPT_READDATA, _upload);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(_uploadSize));
        break;
    }

    CURLcode code = CURLE_OK;
    bool stopped = false, stalled = false, connected = false;
    curl_multi_add_handle(_multi, easy);
    for (;;) {
        int running = 0;
        if (curl_multi_perform(_multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        bool finished = false;
        int queued = 0;
        // The result is copied out at once, because the message is no longer valid after the
        // handle is removed.
        while (CURLMsg* msg = curl_multi_info_read(_multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                code = msg->data.result;
                finished = true;
            }
        }
        // Checked before the stop token, so a transfer that finished in this round reports its own
        // outcome even if a stop arrived meanwhile.
        if (finished) break;
        if (stop.stopRequested()) {
            stopped = true;
            break;
        }
        if (_policy.stallSeconds > 0) {
            // Until the request can go out only the connect and total time-outs apply. With
            // stallSeconds 20 and 12 seconds spent connecting, a silent server is given up about
            // 32 seconds after the start, not 20.
            if (!connected) {
                // Set once the request can go out, on a new connection or a kept one alike.
                curl_off_t ready = 0;
                curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &ready);
                if (ready > 0) {
                    connected = true;
                    moved(run);  // the stall is timed from the connection on
                }
            } else if (Clock::now() - run.lastMove >= std::chrono::seconds(_policy.stallSeconds)) {
                stalled = true;
                break;
            }
        }
        // Returns early on socket activity, and unlike curl_multi_wait it also sleeps when there
        // is no socket to watch yet, so the loop does not spin.
        curl_multi_poll(_multi, nullptr, 0, kPollMilliseconds, nullptr);
    }
    // Detached before the form and the header list are freed, since curl uses both while the
    // transfer is attached.
    curl_multi_remove_handle(_multi, easy);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &run.result.status);
    if (form) curl_mime_free(form);
    curl_slist_free_all(headers);

    Result& result = run.result;
    result.curlCode = code;
    // The order matters: a stop or stall leaves code at CURLE_OK, and a refused chunk shows up as
    // a plain write error, so the specific causes are tested before the general one.
    if (stopped) {
        result.end = End::Stopped;
        result.error = "stopped";
        result.curlCode = CURLE_ABORTED_BY_CALLBACK;  // curl itself never finished: no code of its own
    } else if (stalled) {
        result.end = End::Stalled;
        result.curlCode = CURLE_OPERATION_TIMEDOUT;
        result.error = "no byte moved for " + std::to_string(_policy.stallSeconds) + " s";
    } else if (run.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.end = End::TooLarge;
        result.curlCode = CURLE_FILESIZE_EXCEEDED;  // also when the body cap, not curl, ended it
        result.error = "the response body passed its limit of " + std::to_string(_policy.maxBodyBytes) + " bytes";
    } else if (run.sinkStopped) {
        result.end = End::SinkStopped;
        result.error = "the receiver stopped the transfer";
    } else if (code != CURLE_OK) {
        result.end = End::Failed;
        // The buffer holds curl's detailed text when it wrote one; otherwise the generic text for
        // the code is used.
        result.error = errorText[0] ? errorText : curl_easy_strerror(code);
    } else {
        result.end = End::Done;
    }
    // The receiver that stopped a transfer logs its own reason.
    if (result.end != End::Done && result.end != End::SinkStopped)
        engine::log("%s: %s: %s", _policy.name, url.c_str(), result.error.c_str());
    clearRequest();
    // A member of a local is not moved implicitly on return; the explicit move avoids copying the
    // whole body.
    return std::move(run.result);
}

}  // namespace network
}  // namespace engine
