// The files scripts name for the voice classes: the recorder's raw file below the writable
// directory, MP3 and downloaded files below its "voice/". A name is held to its directory:
// absolute names and ".." that climbs out are refused with a log line; "a/b/c.mp3" gets
// its subdirectories. Main thread (it makes directories for the script's call).
#pragma once

#include <optional>
#include <string>

#include "engine/io/ConfinedPath.h"

class VoiceFiles {
public:
    // The writable directory and its "voice/" (made on the way), without the last "/".
    static std::string writableRoot();
    static std::string voiceRoot();

    // `name` below `root`, its parent directories made; nothing when the name is refused,
    // with a log line beginning with `who` (as when a directory cannot be made).
    static std::optional<engine::ConfinedPath> confine(const char* who, const std::string& root, const char* name);
};
