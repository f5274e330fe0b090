// What a version file must show before it is used when the profile holds update keys: a
// detached signature of its exact bytes by one of the keys, an "expires" time not yet
// reached, and no newest release below the highest one installed since this app build.
// Plain functions of their arguments (the caller gives the clock); main thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

class UpdateKeys;

class VersionFileTrust {
public:
    // Empty when `text` may be used; otherwise the log line that says why not.
    // `signature` is the body of the ".sig" answer, or null when none arrived.
    static std::string refusal(const std::string& text, const std::string* signature, const UpdateKeys& keys,
                               uint32_t releaseFloor, time_t now);

    // The form of "expires": UTC, ISO 8601, "YYYY-MM-DDTHH:MM:SSZ".
    static bool parseUtc(const std::string& text, time_t& out);
    static std::string formatUtc(time_t when);
};
