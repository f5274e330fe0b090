// Voice transfer policy. The profile's cap is read where scripts start transfers, on the
// main thread, and travels with the transfer.
#include "voice/VoiceTransfer.h"

#include <cerrno>
#include <cstdlib>

#include "app/CGameConfig.h"

engine::network::TransferPolicy VoiceTransfer::policy(const char* name, uint64_t maxBodyBytes) {
    engine::network::TransferPolicy policy;
    policy.name = name;
    policy.connectTimeoutSeconds = kConnectTimeoutSeconds;
    policy.stallSeconds = kStallSeconds;
    policy.maxBodyBytes = maxBodyBytes;
    return policy;
}

uint64_t VoiceTransfer::maxDownloadBytes() {
    const char* text = CGameConfig::getInstance()->GetString(kMaxDownloadKey);
    if (!text || *text < '0' || *text > '9') return kDefaultMaxDownloadBytes;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value == 0) return kDefaultMaxDownloadBytes;
    return value;
}
