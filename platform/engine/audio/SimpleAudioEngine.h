// The engine's simple audio engine: background music, sound effects with a cache of
// decoded effects, and a frame-clocked mixer that feeds a null output or a WAV mix-down.
// One per process. Main thread for everything, except preloadEffect, which any thread
// may call (the effect cache takes its own lock and never decodes under it).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace engine {

class AudioMixer;
class EffectCache;
class MixdownWriter;
struct DecodedSound;

class SimpleAudioEngine {
public:
    static constexpr int kSampleRate = 44100;

    // Created on the first call; lives for the process (end() resets it, it is never
    // freed, so pointers to it and a preloading worker stay valid).
    static SimpleAudioEngine* getInstance();

    // Stops all sound, releases the music and every cached effect, finishes a running
    // mix-down and puts both volumes back to 1. The engine stays usable afterwards, as
    // if new.
    static void end();

    // --- background music ---
    void preloadBackgroundMusic(const char* path);
    // Starts `path` from its beginning (the preloaded data when it is the same path).
    // A file that cannot be decoded stops the previous music and logs why.
    void playBackgroundMusic(const char* path, bool loop = false);
    void stopBackgroundMusic(bool releaseData = false);
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();  // continues where the music was paused
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying() const;  // false while paused, stopped or finished
    float getBackgroundMusicVolume() const;
    void setBackgroundMusicVolume(float volume);  // clamped to [0, 1]

    // --- effects ---
    // Plays the cached effect, loading it on demand when it is not cached. See
    // AudioMixer::addVoice for pitch, pan and gain. Returns the voice id, or 0 when the
    // file cannot be decoded.
    unsigned int playEffect(const char* path, bool loop = false, float pitch = 1.0f,
                            float pan = 0.0f, float gain = 1.0f);
    void stopEffect(unsigned int soundId);
    void pauseEffect(unsigned int soundId);
    void resumeEffect(unsigned int soundId);
    void pauseAllEffects();
    void resumeAllEffects();
    void stopAllEffects();
    // Decodes the effect into the cache unless it is there already. Any thread. True
    // when the effect is cached afterwards.
    bool preloadEffect(const char* path);
    // Drops the effect from the cache; voices playing it play on to their end.
    void unloadEffect(const char* path);
    bool isEffectCached(const char* path) const;  // any thread
    float getEffectsVolume() const;
    void setEffectsVolume(float volume);  // one value for all effects, clamped to [0, 1]

    // --- output, driven by the frame clock ---
    // Mixes dt seconds of sound into the output. Fractions of a sample carry over to
    // the next call, so the frames written always add up to the time passed. A
    // non-positive dt mixes nothing; one call mixes at most a minute (a stalled host
    // must not turn into an endless mix).
    void update(float dt);
    // Sends the mix to a 16-bit stereo WAV file from now on, replacing (and finishing)
    // a running mix-down. False, with a log line, when the file cannot be created.
    bool startMixdown(const std::string& wavPath);
    // Completes the file's header and closes it; the output goes back to null.
    void finishMixdown();
    bool isMixingDown() const;
    // Stereo frames mixed since creation or the last end().
    unsigned long long getMixedFrames() const { return _mixedFrames; }

    SimpleAudioEngine(const SimpleAudioEngine&) = delete;
    SimpleAudioEngine& operator=(const SimpleAudioEngine&) = delete;

private:
    SimpleAudioEngine();
    ~SimpleAudioEngine();
    void shutDown();

    std::unique_ptr<EffectCache> _effects;  // shared with preloading threads (own lock)
    std::unique_ptr<AudioMixer> _mixer;     // main thread
    std::unique_ptr<MixdownWriter> _mixdown;
    std::string _musicPath;                        // path of the preloaded/playing music
    std::shared_ptr<const DecodedSound> _musicData;  // its decoded data
    std::vector<float> _mixBuffer;  // one chunk of interleaved stereo
    double _pendingFrames = 0.0;    // fraction of a frame not yet mixed
    unsigned long long _mixedFrames = 0;
};

}  // namespace engine
