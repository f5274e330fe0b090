// One file download made by a Downloader: where from, where to, and the caller's name for
// it, plus the error kinds reported to onTaskError. Immutable once created; shared between
// the downloader's thread and the main-thread callbacks.
#pragma once

#include <string>

namespace engine {
namespace network {

struct DownloadTask {
    // errorCode values of Downloader::onTaskError; errorCodeInternal refines each.
    enum : int {
        ERROR_NO_ERROR = 0,
        ERROR_INVALID_PARAMS = -1,  // empty URL or destination; internal 0
        ERROR_FILE_OP_FAILED = -2,  // temporary file could not be written or renamed; internal errno
        ERROR_NETWORK = -3,         // transfer failed (refused, timed out, dropped); internal CURLcode
        ERROR_HTTP_STATUS = -4,     // the server answered 400 or above; internal the status
    };

    std::string requestURL;
    std::string storagePath;
    std::string identifier;
};

}  // namespace network
}  // namespace engine
