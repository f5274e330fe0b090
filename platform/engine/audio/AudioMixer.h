// The mixer: one background-music channel and any number of effect voices, summed into
// float stereo at the mixer rate. Owned by SimpleAudioEngine; main thread only (the
// engine mixes from its per-frame update, never from a device thread).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/audio/DecodedSound.h"

namespace engine {

class AudioMixer {
public:
    // --- background music: one sound, position kept across pause/resume ---
    // Starts `sound` from its beginning, replacing whatever played before.
    void playMusic(std::shared_ptr<const DecodedSound> sound, bool loop);
    // Back to the beginning and silent; `releaseData` also drops the sound.
    void stopMusic(bool releaseData);
    void pauseMusic();   // only a playing music pauses
    void resumeMusic();  // only a paused music resumes, from where it was paused
    void rewindMusic();  // back to the beginning, keeping the playing/paused state
    bool isMusicPlaying() const { return _musicState == MusicState::Playing; }
    bool hasMusic() const { return _music != nullptr; }
    void setMusicVolume(float volume);
    float musicVolume() const { return _musicVolume; }

    // --- effects: voices with their own pitch, pan and gain, under one volume ---
    // Pitch is a playback-rate factor (2 = an octave up, and half as long), clamped to
    // [1/8, 8]; a non-positive or non-finite pitch plays at 1. Pan uses a balance law:
    // at 0 both channels pass unchanged, towards -1 the right channel fades out
    // linearly (hard left = right silent), towards +1 the left one. Gain is clamped to
    // [0, 1]. Returns the voice id, never 0.
    unsigned int addVoice(std::shared_ptr<const DecodedSound> sound, bool loop, float pitch,
                          float pan, float gain);
    bool stopVoice(unsigned int id);
    void pauseVoice(unsigned int id);
    void resumeVoice(unsigned int id);
    void pauseAllVoices();
    void resumeAllVoices();
    void stopAllVoices();
    size_t voiceCount() const { return _voices.size(); }
    void setEffectsVolume(float volume);
    float effectsVolume() const { return _effectsVolume; }

    // Writes `frames` stereo frames into `out` (2 * frames floats), overwriting it, and
    // advances every playing sound by as much. Finished one-shot voices are dropped. The
    // sum passes a limiter: it is unchanged while its peak stays at or below kLimit, and
    // above it the gain drops at once to what keeps it there and recovers over about
    // kRecoverySeconds, so overlapping sounds never clip.
    void mix(float* out, size_t frames);

    static constexpr float kLimit = 0.89f;  // about -1 dBFS of headroom
    static constexpr float kRecoverySeconds = 0.05f;

private:
    enum class MusicState { Stopped, Playing, Paused };

    struct Voice {
        unsigned int id;
        std::shared_ptr<const DecodedSound> sound;
        double position;  // in source frames
        double step;      // source frames per output frame (the pitch)
        bool loop;
        bool paused;
        float gainLeft;
        float gainRight;
    };

    void mixMusic(float* out, size_t frames);
    void limit(float* out, size_t frames);
    // Returns false once a one-shot voice has played to its end.
    bool mixVoice(Voice& voice, float* out, size_t frames) const;
    Voice* findVoice(unsigned int id);

    std::shared_ptr<const DecodedSound> _music;
    size_t _musicPosition = 0;
    bool _musicLoop = false;
    MusicState _musicState = MusicState::Stopped;
    float _musicVolume = 1.0f;

    std::vector<Voice> _voices;
    unsigned int _nextVoiceId = 1;
    float _effectsVolume = 1.0f;

    float _limiterGain = 1.0f;  // carried across mix() calls
};

}  // namespace engine
