// The policy every voice transfer runs under, on the engine's one transfer set-up, so that
// one dead, stalled or hostile server cannot hold the transport thread that all voice
// uploads and downloads share: http and https only (redirects included), a connect
// time-out, a stall limit timed from the last byte that moved either way, and for
// downloads a cap on the bytes received. policy(): any thread; the cap: main thread.
#pragma once

#include <cstdint>

#include "engine/net/Transfer.h"

class VoiceTransfer {
public:
    static constexpr long kConnectTimeoutSeconds = 10;
    static constexpr long kStallSeconds = 5;
    static constexpr uint64_t kDefaultMaxDownloadBytes = 16u << 20;
    // The profile value that sets another download cap (a whole number of bytes above 0).
    static constexpr const char* kMaxDownloadKey = "voice_max_download_bytes";

    // `name` begins the transfer's log lines; `maxBodyBytes` 0 leaves the body uncapped.
    static engine::network::TransferPolicy policy(const char* name, uint64_t maxBodyBytes = 0);
    // The download cap: the profile's value when it is one, otherwise the default. Main thread.
    static uint64_t maxDownloadBytes();
};
