// libcurl's one-time global initialisation. curl_global_init is not safe to race, so a
// call_once guards it; curl_global_cleanup is left out on purpose, because a client or a
// downloader may still exist while the process exits.
#include "engine/net/CurlGlobal.h"

#include <curl/curl.h>

#include <mutex>

namespace engine {
namespace network {

bool ensureCurlGlobalInit() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

}  // namespace network
}  // namespace engine
