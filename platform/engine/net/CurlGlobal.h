// libcurl's process-wide initialisation, shared by the HTTP client and the downloader.
// Called from whichever thread first creates one of them; runs curl_global_init once.
#pragma once

namespace engine {
namespace network {

// Initialises libcurl once per process (thread-safe). Returns false when libcurl refused.
bool ensureCurlGlobalInit();

}  // namespace network
}  // namespace engine
