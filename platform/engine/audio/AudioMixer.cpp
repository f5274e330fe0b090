// Mixing of music and effect voices into float stereo. Main thread only.
#include "engine/audio/AudioMixer.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Sums the music and the effect voices into a caller's buffer and keeps the total below a ceiling.
// The control methods only change state; sound positions advance in mix, which clears the buffer,
// adds the music, adds each unpaused voice and limits the sum last. Voices are addressed by id,
// and an id stops matching once its voice has ended or been stopped. Volumes pass through
// clampUnit, where a non-finite value becomes 0.
float clampUnit(float v) {
    if (!std::isfinite(v)) return 0.0f;
    return std::min(1.0f, std::max(0.0f, v));
}

}  // namespace

void AudioMixer::playMusic(std::shared_ptr<const DecodedSound> sound, bool loop) {
    _music = std::move(sound);
    _musicPosition = 0;
    _musicLoop = loop;
    // A null sound is accepted: it releases the previous music and leaves the channel stopped.
    _musicState = _music ? MusicState::Playing : MusicState::Stopped;
}

void AudioMixer::stopMusic(bool releaseData) {
    _musicState = MusicState::Stopped;
    _musicPosition = 0;
    // Without a release the sound stays held and hasMusic stays true, but resumeMusic will not
    // restart it; only playMusic does.
    if (releaseData) _music.reset();
}

void AudioMixer::pauseMusic() {
    if (_musicState == MusicState::Playing) _musicState = MusicState::Paused;
}

void AudioMixer::resumeMusic() {
    if (_musicState == MusicState::Paused) _musicState = MusicState::Playing;
}

void AudioMixer::rewindMusic() {
    _musicPosition = 0;
}

void AudioMixer::setMusicVolume(float volume) {
    _musicVolume = clampUnit(volume);
}

// The sound must be non-null and hold at least one frame, since mixVoice dereferences it and reads
// a frame without checking.
unsigned int AudioMixer::addVoice(std::shared_ptr<const DecodedSound> sound, bool loop,
                                  float pitch, float pan, float gain) {
    // Comes before the clamp, which would turn a zero or negative pitch into 0.125 and infinity
    // into 8 instead of 1.
    if (!std::isfinite(pitch) || pitch <= 0.0f) pitch = 1.0f;
    pitch = std::min(8.0f, std::max(0.125f, pitch));
    if (!std::isfinite(pan)) pan = 0.0f;
    pan = std::min(1.0f, std::max(-1.0f, pan));
    gain = clampUnit(gain);

    const unsigned int id = _nextVoiceId++;
    if (_nextVoiceId == 0) _nextVoiceId = 1;  // 0 means "no voice" to callers
    Voice voice;
    voice.id = id;
    voice.sound = std::move(sound);
    voice.position = 0.0;
    voice.step = pitch;
    voice.loop = loop;
    voice.paused = false;
    // With gain 0.8 and pan 0.5, the left gain is 0.8 * 0.5 = 0.4, while the right is capped at
    // 0.8 * 1.
    voice.gainLeft = gain * std::min(1.0f, 1.0f - pan);
    voice.gainRight = gain * std::min(1.0f, 1.0f + pan);
    _voices.push_back(std::move(voice));
    return id;
}

// The pointer is good only until _voices next changes, since adding or erasing can move the
// elements.
AudioMixer::Voice* AudioMixer::findVoice(unsigned int id) {
    for (Voice& v : _voices)
        if (v.id == id) return &v;
    return nullptr;
}

bool AudioMixer::stopVoice(unsigned int id) {
    auto it = std::find_if(_voices.begin(), _voices.end(),
                           [id](const Voice& v) { return v.id == id; });
    if (it == _voices.end()) return false;
    _voices.erase(it);
    return true;
}

void AudioMixer::pauseVoice(unsigned int id) {
    if (Voice* v = findVoice(id)) v->paused = true;
}

void AudioMixer::resumeVoice(unsigned int id) {
    if (Voice* v = findVoice(id)) v->paused = false;
}

void AudioMixer::pauseAllVoices() {
    for (Voice& v : _voices) v.paused = true;
}

void AudioMixer::resumeAllVoices() {
    for (Voice& v : _voices) v.paused = false;
}

void AudioMixer::stopAllVoices() {
    _voices.clear();
}

void AudioMixer::setEffectsVolume(float volume) {
    _effectsVolume = clampUnit(volume);
}

void AudioMixer::mix(float* out, size_t frames) {
    std::fill(out, out + frames * DecodedSound::kChannels, 0.0f);
    mixMusic(out, frames);
    for (auto it = _voices.begin(); it != _voices.end();) {
        // A paused voice skips mixVoice and so keeps its position; a voice for which mixVoice
        // returns false is erased.
        if (it->paused || mixVoice(*it, out, frames))
            ++it;
        else
            it = _voices.erase(it);
    }
    limit(out, frames);
}

void AudioMixer::limit(float* out, size_t frames) {
    // The share of the missing gain regained per frame, 1 - exp(-1/2205) or about 0.00045. After
    // 2205 frames (0.05 s) about 37% of the gap to full gain is left.
    static const float recovery = 1.0f - std::exp(-1.0f / (kRecoverySeconds * DecodedSound::kSampleRate));
    for (size_t i = 0; i < frames; ++i) {
        float& left = out[i * 2];
        float& right = out[i * 2 + 1];
        const float peak = std::max(std::fabs(left), std::fabs(right));
        // A peak of 1.78 allows a gain of 0.5. Both channels get the same gain, so the stereo
        // balance is kept.
        const float allowed = peak > kLimit ? kLimit / peak : 1.0f;
        _limiterGain = std::min(allowed, _limiterGain + (1.0f - _limiterGain) * recovery);
        left *= _limiterGain;
        right *= _limiterGain;
    }
}

void AudioMixer::mixMusic(float* out, size_t frames) {
    if (_musicState != MusicState::Playing || !_music) return;
    const size_t length = _music->frameCount();
    const float* src = _music->samples.data();
    const float volume = _musicVolume;
    for (size_t i = 0; i < frames; ++i) {
        if (_musicPosition >= length) {
            if (!_musicLoop) {
                _musicState = MusicState::Stopped;
                _musicPosition = 0;
                return;
            }
            _musicPosition = 0;
        }
        out[i * 2] += src[_musicPosition * 2] * volume;
        out[i * 2 + 1] += src[_musicPosition * 2 + 1] * volume;
        ++_musicPosition;
    }
    // A one-shot music that ended exactly on this buffer's last frame is over now,
    // not one update later.
    if (!_musicLoop && _musicPosition >= length) {
        _musicState = MusicState::Stopped;
        _musicPosition = 0;
    }
}

bool AudioMixer::mixVoice(Voice& voice, float* out, size_t frames) const {
    const DecodedSound& sound = *voice.sound;
    const size_t length = sound.frameCount();
    const double end = double(length);
    const float left = voice.gainLeft * _effectsVolume;
    const float right = voice.gainRight * _effectsVolume;
    for (size_t i = 0; i < frames; ++i) {
        // The position is within [0, end) here. At 10.25 the output is 75% of frame 10 and 25% of
        // frame 11.
        const size_t at = size_t(voice.position);
        const float frac = float(voice.position - double(at));
        const size_t next = at + 1;
        float l1 = 0.0f, r1 = 0.0f;  // past the end a one-shot fades into silence
        if (next < length) {
            l1 = sound.left(next);
            r1 = sound.right(next);
        } else if (voice.loop) {
            // Blending the last frame into the first avoids a step at the loop seam.
            l1 = sound.left(0);
            r1 = sound.right(0);
        }
        const float l0 = sound.left(at);
        const float r0 = sound.right(at);
        out[i * 2] += (l0 + (l1 - l0) * frac) * left;
        out[i * 2 + 1] += (r0 + (r1 - r0) * frac) * right;

        voice.position += voice.step;
        if (voice.position >= end) {
            if (!voice.loop) return false;
            // fmod copes with steps longer than the sound: with 3 frames, position 2 plus step 8
            // gives 10, which wraps to 1.
            voice.position = std::fmod(voice.position, end);
        }
    }
    return true;
}

}  // namespace engine
