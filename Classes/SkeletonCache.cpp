// The skeleton cache. Main thread for everything but unpackageSkeletonAsync (the worker),
// which touches only its own unpacker, the request it was given and the drain.
#include "SkeletonCache.h"

#include <algorithm>

#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/io/TextureCache.h"
#include "engine/scene/SkeletonTextureLoader.h"
#include "skeleton/SkeletonJson.h"
#include "skeleton/SkeletonJsonReader.h"

namespace {
// Keeps one process-wide map from key to skeleton entry and loads the entries it lacks, either at
// once or through a worker. A synchronous load unpacks and calls buildEntry in one go. An
// asynchronous one is noted in m_pendingNames, unpacked by the worker, pushed to m_responses and
// finished by addSkeletonAsyncCallBack on the main thread. An entry's count holds one share for
// each getSkeDataPtr caller and at most one for the cache itself, marked by heldByCache. Whichever
// remove call brings the count to zero deletes the entry and erases it from the map.
SkeletonCache* g_instance = nullptr;
const char* const kPollKey = "addSkeletonAsyncCallBack";
constexpr float kPollInterval = 0.05f;
}  // namespace

SkeletonCache* SkeletonCache::getInstance() {
    if (!g_instance) g_instance = new SkeletonCache();  // the process's one count, given back by destroyInstance
    return g_instance;
}

void SkeletonCache::destroyInstance() {
    if (!g_instance) return;
    // The worker's jobs hold a bare `this`, so they are run out first. The pointer is then cleared
    // before the release, so getInstance can not hand out a cache that is being destroyed.
    g_instance->waitForQuit();
    SkeletonCache* cache = g_instance;
    g_instance = nullptr;
    cache->release();
}

SkeletonCache::SkeletonCache() : m_syncUnpacker(new UnpackageSke()), m_workerUnpacker(new UnpackageSke()) {}

SkeletonCache::~SkeletonCache() {
    waitForQuit();
    // The poll's lambda captures `this` and would otherwise run on a dead cache. Responses not yet
    // taken go with m_responses, and their callbacks do not run.
    engine::Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
    removeAllSkeleton();
    // Entries still held by nodes outlive nothing: the cache is gone with the process.
    for (auto& kv : m_skeletons) delete kv.second;
    m_skeletons.clear();
}

// Does nothing without a worker, so destroyInstance and the destructor can both call it. What was
// unpacked stays in m_responses for the poll, and a later asynchronous request makes a new worker.
void SkeletonCache::waitForQuit() {
    if (!m_worker) return;
    m_worker->finish();  // the requests still queued are unpacked first
    m_worker.reset();
}

void SkeletonCache::addSkeletonFileInfoAsync(const std::string& name, engine::ScriptHandler handler) {
    addSkeletonFileInfoAsync(name, std::function<void(const std::string&)>(), std::move(handler));
}

void SkeletonCache::addSkeletonFileInfoAsync(const std::string& name,
                                             const std::function<void(const std::string&)>& callback,
                                             engine::ScriptHandler handler) {
    if (!m_worker) m_worker = std::make_unique<engine::Worker>("skeleton");
    const std::string key = keyOf(name);
    if (m_skeletons.count(key) ||
        std::find(m_pendingNames.begin(), m_pendingNames.end(), key) != m_pendingNames.end()) {
        return;  // no callback will ever run for this call: the handler is dropped
    }
    // The poll runs only while requests are outstanding: the step from 0 to 1 schedules it, and
    // finishRequest takes it off when the count is back at 0.
    if (m_pendingCount == 0)
        engine::Director::getInstance()->getScheduler()->schedule(
            [this](float dt) { addSkeletonAsyncCallBack(dt); }, this, kPollKey, kPollInterval, false);
    ++m_pendingCount;
    m_pendingNames.push_back(key);
    // Shared, as a job must be copyable; the job alone takes the request out.
    auto request = std::make_shared<std::unique_ptr<AsyncStruct>>(
        std::make_unique<AsyncStruct>(key, callback, std::move(handler)));
    m_worker->post([this, request](const engine::StopToken&) { unpackageSkeletonAsync(std::move(*request)); });
}

void SkeletonCache::unpackageSkeletonAsync(std::unique_ptr<AsyncStruct> request) {
    // A package that cannot be opened still goes back, so its requester is told.
    request->opened = m_workerUnpacker->unpackageSke(*request) == 1;
    m_responses.push(std::move(request));
}

void SkeletonCache::addSkeletonAsyncCallBack(float) {
    std::unique_ptr<AsyncStruct> request;
    // An empty drain leaves the poll scheduled. With one response a run, ten finished requests
    // need ten runs, about half a second.
    if (!m_responses.take(request)) return;
    auto cached = m_skeletons.find(request->key);
    if (cached != m_skeletons.end()) {
        // A synchronous load won the race.
        if (!cached->second->heldByCache) {
            // The asynchronous load was to leave the cache holding the entry, so the cache takes
            // its share here unless getCacheSkeData has taken it already.
            cached->second->heldByCache = true;
            cached->second->retain();
        }
        request->images.clear();
    } else {
        if (request->opened) buildEntry(*request, true);
        // Runs whether or not an entry was built, so the requester has to look the key up to learn
        // the result. The request still counts as pending here: a callback that queues another key
        // raises the count from 1 to 2, finishRequest lowers it to 1, and the poll goes on.
        if (request->callback) request->callback(request->key);
        request->handler.call({request->key});
    }
    finishRequest(std::move(request));
}

void SkeletonCache::finishRequest(std::unique_ptr<AsyncStruct> request) {
    auto it = std::find(m_pendingNames.begin(), m_pendingNames.end(), request->key);
    if (it != m_pendingNames.end()) m_pendingNames.erase(it);
    request.reset();
    if (--m_pendingCount == 0) engine::Director::getInstance()->getScheduler()->unschedule(kPollKey, this);
}

// Turns an unpacked request into a stored entry and uses up its images and JSON text. Until the
// end a unique_ptr owns the entry, so a failed build leaves nothing in the map.
SkeData* SkeletonCache::buildEntry(AsyncStruct& request, bool heldByCache) {
    std::unique_ptr<SkeData> entry(new SkeData(request.key));
    entry->heldByCache = heldByCache;
    engine::TextureCache* textures = engine::TextureCache::getInstance();
    for (auto it = request.images.rbegin(); it != request.images.rend(); ++it) {
        textures->addImage((*it)->image.get(), (*it)->key);
        entry->textureKeys.push_back((*it)->key);
    }
    request.images.clear();
    SkeInfo& info = request.info;
    entry->atlas = skeleton::Atlas::create(info.atlasText.data(), info.atlasText.size(), info.imageDir,
                                           engine::SkeletonTextureLoader::getInstance());
    // The JSON reader is built over the atlas, so without one parsing is skipped and skeletonData
    // stays null. The one check below therefore catches both failures.
    if (entry->atlas) {
        skeleton::SkeletonJson json(*entry->atlas);
        json.scale = 1.0f;
        // The request's JSON is read where it lies; nothing reads it afterwards.
        entry->skeletonData = SkeletonJsonReader::readInPlace(json, info.jsonText());
    }
    if (!entry->skeletonData) return nullptr;  // the entry's destructor removes the textures again
    SkeData* stored = entry.release();
    // Each path here has just looked the key up and missed, so the assignment can not overwrite an
    // owned pointer.
    m_skeletons[request.key] = stored;
    return stored;
}

// Unpacks on the calling thread with its own unpacker, since the worker may be using the other
// one. Pending requests are not consulted: a key still queued is unpacked twice, and the poll
// drops the worker's copy. A failure stores nothing, so the next call tries again.
SkeData* SkeletonCache::loadSync(const std::string& key, bool heldByCache) {
    AsyncStruct request(key, std::function<void(const std::string&)>(), engine::ScriptHandler());
    if (m_syncUnpacker->unpackageSke(request) != 1) return nullptr;
    return buildEntry(request, heldByCache);
}

// Each successful call gives the caller one share, to be returned through removeSkeDataPtr. A
// freshly loaded entry is not retained, as the count it is created with stands for this caller.
SkeData* SkeletonCache::getSkeDataPtr(const std::string& name) {
    const std::string key = keyOf(name);
    auto it = m_skeletons.find(key);
    if (it != m_skeletons.end()) {
        it->second->retain();
        return it->second;
    }
    return loadSync(key, false);
}

// Takes the cache's own share, once however often it is called: three calls in a row add one
// count, and a single removeCacheSkeData gives it back.
SkeData* SkeletonCache::getCacheSkeData(const std::string& name) {
    const std::string key = keyOf(name);
    auto it = m_skeletons.find(key);
    if (it != m_skeletons.end()) {
        if (!it->second->heldByCache) {
            it->second->heldByCache = true;
            it->second->retain();
        }
        return it->second;
    }
    return loadSync(key, true);
}

void SkeletonCache::removeSkeDataPtr(const std::string& name) {
    auto it = m_skeletons.find(keyOf(name));
    if (it == m_skeletons.end()) return;
    if (--it->second->referenceCount == 0) {
        delete it->second;
        m_skeletons.erase(it);
    }
}

void SkeletonCache::removeCacheSkeData(const std::string& name) {
    auto it = m_skeletons.find(keyOf(name));
    if (it == m_skeletons.end() || !it->second->heldByCache) return;
    it->second->heldByCache = false;
    if (--it->second->referenceCount == 0) {
        delete it->second;
        m_skeletons.erase(it);
    }
}

// Gives up only the cache's shares. Entries that callers still hold stay in the map, where later
// lookups find them and removeSkeDataPtr can end them.
void SkeletonCache::removeAllSkeleton() {
    for (auto it = m_skeletons.begin(); it != m_skeletons.end();) {
        SkeData* entry = it->second;
        if (entry->heldByCache) {
            entry->heldByCache = false;
            if (--entry->referenceCount == 0) {
                delete entry;
                // erase returns the next entry, so the increment below must be skipped or that
                // entry would be passed over.
                it = m_skeletons.erase(it);
                continue;
            }
        }
        ++it;
    }
}

SkeData* SkeletonCache::findSkeData(const std::string& name) const {
    auto it = m_skeletons.find(keyOf(name));
    return it == m_skeletons.end() ? nullptr : it->second;
}
