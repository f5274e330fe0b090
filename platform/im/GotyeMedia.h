// The media of a voice message: where it is served, where it was kept, where its playable
// form is, and its length. Plain record; any thread.
#pragma once

#include <string>

namespace gotyeapi {

struct GotyeMedia {
    std::string url;     // the uploaded file (HTTP)
    std::string path;    // the encoded file on this device
    std::string pathEx;  // the decoded, playable file on this device
    unsigned duration = 0;  // milliseconds
};

}  // namespace gotyeapi
