// Effect cache: lookups and inserts under _mutex, decoding outside it. Any thread.
#include "engine/audio/EffectCache.h"

#include "engine/audio/AudioDecoder.h"

namespace engine {

// Shares decoded sounds by path, with load built from find, an unlocked decode and an insert under
// the lock.
std::shared_ptr<const DecodedSound> EffectCache::find(const std::string& path) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _sounds.find(path);
    return it == _sounds.end() ? nullptr : it->second;
}

std::shared_ptr<const DecodedSound> EffectCache::load(const std::string& path) {
    // find releases the lock before returning, so taking it again below cannot deadlock.
    if (auto cached = find(path)) return cached;
    auto decoded = AudioDecoder::decodeFile(path);  // slow; no lock held
    if (!decoded) return nullptr;
    std::lock_guard<std::mutex> lock(_mutex);
    // emplace leaves an existing entry alone, so a sound that another thread inserted meanwhile is
    // the one returned.
    auto inserted = _sounds.emplace(path, std::move(decoded));
    return inserted.first->second;
}

bool EffectCache::remove(const std::string& path) {
    std::shared_ptr<const DecodedSound> dropped;  // freed after the lock is released
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _sounds.find(path);
    if (it == _sounds.end()) return false;
    dropped = std::move(it->second);
    _sounds.erase(it);
    return true;
}

void EffectCache::clear() {
    std::map<std::string, std::shared_ptr<const DecodedSound>> dropped;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // The lock covers only the swap; the old sounds are released after it ends.
        dropped.swap(_sounds);
    }
}

size_t EffectCache::size() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _sounds.size();
}

}  // namespace engine
