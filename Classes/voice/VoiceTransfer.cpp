// Voice transfer limits. libcurl's own low-speed check averages over its last seconds, so
// a burst followed by silence runs on for twice its time; the progress callback instead
// watches for the last moment any byte moved. Transport thread.
#include "voice/VoiceTransfer.h"

#include <chrono>

namespace {

struct Progress {
    curl_off_t down = 0;
    curl_off_t up = 0;
    std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
};

int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* progress = static_cast<Progress*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (down != progress->down || up != progress->up) {
        progress->down = down;
        progress->up = up;
        progress->lastMove = now;
        return 0;
    }
    return now - progress->lastMove >= std::chrono::seconds(VoiceTransfer::kStallSeconds) ? 1 : 0;
}

}  // namespace

CURLcode VoiceTransfer::perform(CURL* curl) {
    Progress progress;
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    return curl_easy_perform(curl);
}
