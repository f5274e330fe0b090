// The media worker and its HTTP transfers (libcurl, one easy handle per transfer).
#include "im/MediaWorker.h"

#include <curl/curl.h>

#include <cstdio>

#include "engine/net/CurlGlobal.h"

namespace gotyeapi {

namespace {
// A transfer gives up when it cannot connect in 10 s or moves under 1 byte/s for 10 s.
void bound(CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 10L);
    // Keeps libcurl from using signals for its timeouts, which is needed because transfers run
    // outside the main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Refuses the other schemes libcurl may support, such as file or ftp.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
}

// Ends a transfer in either direction and turns its outcome into true or a reason. It frees the
// handle, so the caller must not use it afterwards.
bool finish(CURL* curl, CURLcode rc, std::string& error) {
    long status = 0;
    // The status has to be read before the cleanup, because it is stored in the handle.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        error = curl_easy_strerror(rc);
        return false;
    }
    // libcurl reports CURLE_OK even for a 404, so the status decides here. A 302 fails too, since
    // following redirects is not switched on.
    if (status < 200 || status >= 300) {
        error = "HTTP status " + std::to_string(status);
        return false;
    }
    return true;
}

size_t writeToFile(char* data, size_t size, size_t count, void* file) {
    // libcurl expects the number of bytes taken; fewer than it offered, as on a full disk, makes
    // it abort the transfer.
    return fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}
}  // namespace

MediaWorker::~MediaWorker() {
    {
        // The lock covers only this block: the worker needs it to store its last result and to see
        // _stopping, so joining while holding it would hang. Jobs still queued are dropped.
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
        _jobs.clear();
    }
    _wake.notify_all();
    if (_thread.joinable()) _thread.join();
}

void MediaWorker::run(Job job) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _jobs.push_back(std::move(job));
    }
    // _thread is not guarded by the lock, so calls to run() must all come from one thread.
    if (!_thread.joinable()) _thread = std::thread(&MediaWorker::loop, this);
    _wake.notify_one();
}

std::vector<std::function<void()>> MediaWorker::takeResults() {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<std::function<void()>> out;
    // Swapping lets the caller run the results without holding the lock, so a result may itself
    // queue another job. They stay in the order the jobs ended.
    out.swap(_results);
    return out;
}

void MediaWorker::loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            // The condition is tested before sleeping too, so a job queued before the worker got
            // here is not missed.
            _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            if (_stopping) return;
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        // Runs without the lock, so a long transfer does not block run() or takeResults().
        std::function<void()> result = job();
        std::lock_guard<std::mutex> lock(_mutex);
        // A job may return an empty function when nothing is left to do on the main thread.
        if (result) _results.push_back(std::move(result));
    }
}

bool MediaWorker::httpPut(const std::string& url, const std::string& file, const std::string& contentType,
                          const std::vector<std::string>& extraHeaders, std::string& error) {
    engine::network::ensureCurlGlobalInit();
    FILE* in = fopen(file.c_str(), "rb");
    if (!in) {
        error = "can not read " + file;
        return false;
    }
    fseek(in, 0, SEEK_END);
    const long size = ftell(in);
    fseek(in, 0, SEEK_SET);
    CURL* curl = curl_easy_init();
    if (!curl) {
        fclose(in);
        error = "no transfer handle";
        return false;
    }
    bound(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // No read callback is set, so libcurl reads this FILE itself with fread.
    curl_easy_setopt(curl, CURLOPT_READDATA, in);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    struct curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str());
    for (const std::string& line : extraHeaders) headers = curl_slist_append(headers, line.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const CURLcode rc = curl_easy_perform(curl);
    const bool ok = finish(curl, rc, error);
    // libcurl does not copy the list, so it may be freed only after the transfer.
    curl_slist_free_all(headers);
    fclose(in);
    return ok;
}

bool MediaWorker::httpGet(const std::string& url, const std::string& file, std::string& error) {
    engine::network::ensureCurlGlobalInit();
    // The data goes to a side file, so the final name appears only after a complete transfer.
    const std::string partial = file + ".part";
    FILE* out = fopen(partial.c_str(), "wb");
    if (!out) {
        error = "can not write " + partial;
        return false;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        fclose(out);
        remove(partial.c_str());
        error = "no transfer handle";
        return false;
    }
    bound(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(16 << 20));
    const CURLcode rc = curl_easy_perform(curl);
    bool ok = finish(curl, rc, error);
    // Closing writes out what is still buffered, so a failure here means an incomplete file. It
    // comes first in the expression so that the file is closed even after a failed transfer.
    ok = (fclose(out) == 0) && ok;
    if (ok && rename(partial.c_str(), file.c_str()) != 0) {
        error = "can not keep " + file;
        ok = false;
    }
    if (!ok) remove(partial.c_str());
    return ok;
}

}  // namespace gotyeapi
