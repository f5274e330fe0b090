// One decoded sound: interleaved float stereo frames at the mixer rate. Immutable once
// built, so the effect cache, the music slot and every playing voice share it through
// std::shared_ptr<const DecodedSound>, from any thread.
#pragma once

#include <cstddef>
#include <vector>

namespace engine {

struct DecodedSound {
    static constexpr int kChannels = 2;
    static constexpr int kSampleRate = 44100;

    std::vector<float> samples;  // left, right, left, right, ...

    size_t frameCount() const { return samples.size() / kChannels; }
    float left(size_t frame) const { return samples[frame * kChannels]; }
    float right(size_t frame) const { return samples[frame * kChannels + 1]; }
};

}  // namespace engine
