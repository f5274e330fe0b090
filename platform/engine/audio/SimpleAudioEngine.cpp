// The simple audio engine: ties the decoder, the effect cache, the mixer and the
// mix-down file together. Main thread, except the effect-cache calls, which take the
// cache's lock and may come from any thread.
#include "engine/audio/SimpleAudioEngine.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Log.h"
#include "engine/audio/AudioDecoder.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/EffectCache.h"
#include "engine/audio/MixdownWriter.h"

namespace engine {

namespace {
// Accepts play, stop and volume requests and turns elapsed time into mixed stereo audio. Requests
// that name a file reach decoded data through either the music slot kept here or the effect cache,
// and the mixer then holds its own shared reference to whatever it plays. Sound advances only
// inside update(), which mixes chunk by chunk into one reused buffer and offers each chunk to the
// mix-down writer.
const char* const kTag = "SimpleAudioEngine";
// Bounds the size of _mixBuffer, which holds two floats per frame (8192). A longer update is
// split: the 60 second maximum is 2,646,000 frames, mixed as 645 full chunks and a last one of
// 4080.
constexpr size_t kChunkFrames = 4096;
constexpr double kMaxUpdateSeconds = 60.0;

// Rejects null and empty paths alike; `operation` is the public call's name, so the log line shows
// which request was refused.
bool validPath(const char* path, const char* operation) {
    if (path && *path) return true;
    engine::log(engine::LogLevel::Error, kTag, "%s: no file path given", operation);
    return false;
}
}  // namespace

SimpleAudioEngine* SimpleAudioEngine::getInstance() {
    // Owned by the process and deliberately never destroyed: a detached preload worker
    // may still be inside preloadEffect while static destructors run at exit.
    static SimpleAudioEngine* const instance = new SimpleAudioEngine();
    return instance;
}

void SimpleAudioEngine::end() {
    getInstance()->shutDown();
}

SimpleAudioEngine::SimpleAudioEngine()
    : _effects(std::make_unique<EffectCache>()),
      _mixer(std::make_unique<AudioMixer>()),
      _mixdown(std::make_unique<MixdownWriter>()),
      _mixBuffer(kChunkFrames * 2) {}

// Defaulted here rather than in the header because unique_ptr needs the complete types to delete
// them, and the header only forward-declares them.
SimpleAudioEngine::~SimpleAudioEngine() = default;

// The mixer and _musicData each hold a reference to the music, so both must let go before its
// samples can be freed.
void SimpleAudioEngine::shutDown() {
    _mixer->stopAllVoices();
    _mixer->stopMusic(true);
    _mixer->setMusicVolume(1.0f);
    _mixer->setEffectsVolume(1.0f);
    _musicPath.clear();
    _musicData.reset();
    _effects->clear();
    _mixdown->close();
    _pendingFrames = 0.0;
    _mixedFrames = 0;
}

// --- background music ---

void SimpleAudioEngine::preloadBackgroundMusic(const char* path) {
    if (!validPath(path, "preloadBackgroundMusic")) return;
    // Paths are compared as text, so two spellings of one file count as different music.
    if (_musicData && _musicPath == path) return;
    auto data = AudioDecoder::decodeFile(path);
    // A failed decode leaves the earlier path and data in place, still matching each other.
    if (!data) return;
    _musicPath = path;
    _musicData = std::move(data);
}

void SimpleAudioEngine::playBackgroundMusic(const char* path, bool loop) {
    if (!validPath(path, "playBackgroundMusic")) {
        // Passing false keeps the decoded data, so the earlier music can be started again without
        // decoding.
        _mixer->stopMusic(false);
        return;
    }
    if (!_musicData || _musicPath != path) {
        auto data = AudioDecoder::decodeFile(path);
        if (!data) {
            _mixer->stopMusic(false);
            return;
        }
        _musicPath = path;
        _musicData = std::move(data);
    }
    _mixer->playMusic(_musicData, loop);
}

void SimpleAudioEngine::stopBackgroundMusic(bool releaseData) {
    _mixer->stopMusic(releaseData);
    if (releaseData) {
        _musicPath.clear();
        _musicData.reset();
    }
}

void SimpleAudioEngine::pauseBackgroundMusic() {
    _mixer->pauseMusic();
}

void SimpleAudioEngine::resumeBackgroundMusic() {
    _mixer->resumeMusic();
}

void SimpleAudioEngine::rewindBackgroundMusic() {
    _mixer->rewindMusic();
}

bool SimpleAudioEngine::isBackgroundMusicPlaying() const {
    return _mixer->isMusicPlaying();
}

float SimpleAudioEngine::getBackgroundMusicVolume() const {
    return _mixer->musicVolume();
}

void SimpleAudioEngine::setBackgroundMusicVolume(float volume) {
    _mixer->setMusicVolume(volume);
}

// --- effects ---

unsigned int SimpleAudioEngine::playEffect(const char* path, bool loop, float pitch, float pan,
                                           float gain) {
    if (!validPath(path, "playEffect")) return 0;
    auto sound = _effects->load(path);
    // 0 can stand for failure because the mixer never hands it out as a voice id.
    if (!sound) return 0;
    return _mixer->addVoice(std::move(sound), loop, pitch, pan, gain);
}

void SimpleAudioEngine::stopEffect(unsigned int soundId) {
    _mixer->stopVoice(soundId);
}

void SimpleAudioEngine::pauseEffect(unsigned int soundId) {
    _mixer->pauseVoice(soundId);
}

void SimpleAudioEngine::resumeEffect(unsigned int soundId) {
    _mixer->resumeVoice(soundId);
}

void SimpleAudioEngine::pauseAllEffects() {
    _mixer->pauseAllVoices();
}

void SimpleAudioEngine::resumeAllEffects() {
    _mixer->resumeAllVoices();
}

void SimpleAudioEngine::stopAllEffects() {
    _mixer->stopAllVoices();
}

bool SimpleAudioEngine::preloadEffect(const char* path) {
    if (!validPath(path, "preloadEffect")) return false;
    return _effects->load(path) != nullptr;
}

void SimpleAudioEngine::unloadEffect(const char* path) {
    if (!path) return;
    _effects->remove(path);
}

bool SimpleAudioEngine::isEffectCached(const char* path) const {
    return path && _effects->find(path) != nullptr;
}

float SimpleAudioEngine::getEffectsVolume() const {
    return _mixer->effectsVolume();
}

void SimpleAudioEngine::setEffectsVolume(float volume) {
    _mixer->setEffectsVolume(volume);
}

// --- output ---

void SimpleAudioEngine::update(float dt) {
    if (!(dt > 0.0f)) return;  // also rejects NaN
    // Time beyond the cap is discarded, not carried into the next call.
    const double seconds = std::min(double(dt), kMaxUpdateSeconds);
    _pendingFrames += seconds * kSampleRate;
    // Only whole frames can be mixed. With dt = 0.016, about 705.6 frames are due: 705 are mixed
    // and 0.6 stays; the next call reaches 706.2, mixes 706 and keeps 0.2.
    const double whole = std::floor(_pendingFrames);
    _pendingFrames -= whole;
    auto frames = static_cast<unsigned long long>(whole);
    while (frames > 0) {
        const size_t chunk = size_t(std::min<unsigned long long>(frames, kChunkFrames));
        _mixer->mix(_mixBuffer.data(), chunk);
        // Without an open file this returns at once, yet the sounds have still advanced and the
        // frames still count.
        _mixdown->write(_mixBuffer.data(), chunk);  // null output: nothing to send
        frames -= chunk;
        _mixedFrames += chunk;
    }
}

bool SimpleAudioEngine::startMixdown(const std::string& wavPath) {
    // The old path must be logged before open(), which overwrites it on success. open() also
    // closes the running file first, so a failed start leaves no mix-down running.
    if (_mixdown->isOpen())
        engine::log(engine::LogLevel::Info, kTag, "mix-down \"%s\" finished; starting \"%s\"",
                    _mixdown->path().c_str(), wavPath.c_str());
    return _mixdown->open(wavPath);
}

void SimpleAudioEngine::finishMixdown() {
    _mixdown->close();
}

bool SimpleAudioEngine::isMixingDown() const {
    return _mixdown->isOpen();
}

}  // namespace engine
