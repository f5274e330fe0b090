// The audio engine's cache of decoded effects, keyed by the path exactly as given.
// Owned by SimpleAudioEngine. Any thread: one mutex guards the map, and decoding always
// happens outside it, so a preload on a worker never stalls the main thread's plays.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/audio/DecodedSound.h"

namespace engine {

class EffectCache {
public:
    // The cached sound, or null.
    std::shared_ptr<const DecodedSound> find(const std::string& path) const;

    // The cached sound, decoding and inserting it first when absent. Two threads that
    // miss at once both decode; the first insert wins and both get that one. Null (and
    // a log line from the decoder) when the file cannot be decoded.
    std::shared_ptr<const DecodedSound> load(const std::string& path);

    // Drops the path; voices still playing it keep their own reference to the sound.
    bool remove(const std::string& path);
    void clear();
    size_t size() const;

private:
    mutable std::mutex _mutex;  // guards _sounds
    std::map<std::string, std::shared_ptr<const DecodedSound>> _sounds;
};

}  // namespace engine
