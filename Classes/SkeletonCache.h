// The process-wide store of skeleton data, by key "ske/<name>", with reference counts.
// Loads packaged skeleton files synchronously on the main thread, or asynchronously: the
// worker unpacks and decodes, the main thread (a poll every 0.05 s) builds the entry and
// calls the requester back. The map, the pending list and the callbacks are main-thread
// only; the two queues have a mutex each, never held together.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Ref.h"
#include "skeleton/SkeData.h"
#include "skeleton/UnpackageSke.h"

class SkeletonCache : public engine::Ref {
public:
    static SkeletonCache* getInstance();
    static void destroyInstance();
    ~SkeletonCache() override;

    void waitForQuit();
    void addSkeletonFileInfoAsync(const std::string& name, const std::function<void(const std::string&)>& callback,
                                  engine::ScriptHandler handler);
    void addSkeletonFileInfoAsync(const std::string& name, engine::ScriptHandler handler);
    SkeData* getSkeDataPtr(const std::string& name);
    SkeData* getCacheSkeData(const std::string& name);
    void removeSkeDataPtr(const std::string& name);
    void removeCacheSkeData(const std::string& name);
    void removeAllSkeleton();

    void unpackageSkeletonAsync();
    void addSkeletonAsyncCallBack(float dt);

    // For tools and tests: the entry of a key without taking a reference, or null.
    SkeData* findSkeData(const std::string& name) const;
    int pendingCount() const { return _pendingCount; }

private:
    SkeletonCache();
    static std::string keyOf(const std::string& name) { return "ske/" + name; }
    SkeData* loadSync(const std::string& key, bool heldByCache);
    // Builds and stores the entry of an unpacked request; null when the JSON is unreadable.
    SkeData* buildEntry(AsyncStruct& request, bool heldByCache);
    void finishRequest(std::unique_ptr<AsyncStruct> request);

    std::thread _workerThread;
    bool _workerStarted = false;
    std::mutex _requestMutex;  // guards _requestQueue; also the wait on _sleepCondition
    std::deque<std::unique_ptr<AsyncStruct>> _requestQueue;
    std::mutex _responseMutex;  // guards _responseQueue
    std::deque<std::unique_ptr<AsyncStruct>> _responseQueue;
    std::condition_variable _sleepCondition;
    std::atomic<bool> _needQuit{false};

    int _pendingCount = 0;
    std::vector<std::string> _pendingNames;
    std::unique_ptr<UnpackageSke> _syncUnpacker;
    std::unique_ptr<UnpackageSke> _workerUnpacker;
    std::map<std::string, SkeData*> _skeletons;  // owned; destroyed when the count reaches zero
};
