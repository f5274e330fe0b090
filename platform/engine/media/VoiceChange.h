// The stage every input frame of an AMR encoder passes through on its way to the codec: a
// sample buffer with a read position. Its pitch and amount settings are kept but leave the
// samples unchanged. Owned by one encoder handle; used by one thread at a time.
#pragma once

#include <cstddef>

namespace engine::media {

class VoiceChange {
public:
    static constexpr size_t kCapacity = 10000;

    VoiceChange(int shift, float amount);
    int shift() const { return _shift; }
    float amount() const { return _amount; }

    // Appends up to `count` samples; returns how many fitted.
    size_t put(const short* samples, size_t count);
    size_t available() const { return _count; }
    // Copies `count` samples (at most what is buffered) from the read position; returns
    // how many were taken.
    size_t take(short* out, size_t count);
    // Moves what is left to the start of the buffer.
    void compact();
    void clear() { _read = _count = 0; }

private:
    short _samples[kCapacity];
    size_t _read = 0;   // first buffered sample
    size_t _count = 0;  // buffered samples from _read on
    int _shift;
    float _amount;
};

}  // namespace engine::media
