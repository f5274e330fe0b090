// The encoder's pass-through stage. One thread at a time.
#include "engine/media/VoiceChange.h"

#include <algorithm>
#include <cstring>

namespace engine::media {

VoiceChange::VoiceChange(int shift, float amount)
    : m_shift(std::min(10, std::max(-10, shift))),
      m_amount(std::min(100.0f, std::max(-50.0f, amount == amount ? amount : 0.0f))) {}

size_t VoiceChange::put(const short* samples, size_t count) {
    compact();
    const size_t n = std::min(count, kCapacity - m_count);
    memcpy(m_samples + m_count, samples, n * sizeof(short));
    m_count += n;
    return n;
}

size_t VoiceChange::take(short* out, size_t count) {
    const size_t n = std::min(count, m_count);
    memcpy(out, m_samples + m_read, n * sizeof(short));
    m_read += n;
    m_count -= n;
    return n;
}

void VoiceChange::compact() {
    if (m_read == 0) return;
    memmove(m_samples, m_samples + m_read, m_count * sizeof(short));
    m_read = 0;
}

}  // namespace engine::media
