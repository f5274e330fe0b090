// The encoder's pass-through stage. One thread at a time.
#include "engine/media/VoiceChange.h"

#include <algorithm>
#include <cstring>

namespace engine::media {

VoiceChange::VoiceChange(int shift, float amount)
    : _shift(std::min(10, std::max(-10, shift))),
      _amount(std::min(100.0f, std::max(-50.0f, amount == amount ? amount : 0.0f))) {}

size_t VoiceChange::put(const short* samples, size_t count) {
    compact();
    const size_t n = std::min(count, kCapacity - _count);
    memcpy(_samples + _count, samples, n * sizeof(short));
    _count += n;
    return n;
}

size_t VoiceChange::take(short* out, size_t count) {
    const size_t n = std::min(count, _count);
    memcpy(out, _samples + _read, n * sizeof(short));
    _read += n;
    _count -= n;
    return n;
}

void VoiceChange::compact() {
    if (_read == 0) return;
    memmove(_samples, _samples + _read, _count * sizeof(short));
    _read = 0;
}

}  // namespace engine::media
