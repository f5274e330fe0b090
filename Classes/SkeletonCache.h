// The process-wide store of skeleton data, by key "ske/<name>", with reference counts.
// Loads packaged skeleton files synchronously on the main thread, or asynchronously: an
// engine worker unpacks and decodes, and hands each request to a drain that the main
// thread's poll (every 0.05 s) empties one request a run, building the entry and calling
// the requester back. The map, the pending list and the callbacks are main-thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Drain.h"
#include "engine/base/Ref.h"
#include "engine/base/Worker.h"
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

    // The worker's job for one request: unpacks it and hands it to the poll.
    void unpackageSkeletonAsync(std::unique_ptr<AsyncStruct> request);
    void addSkeletonAsyncCallBack(float dt);

    // For tools and tests: the entry of a key without taking a reference, or null.
    SkeData* findSkeData(const std::string& name) const;
    int pendingCount() const { return m_pendingCount; }

private:
    SkeletonCache();
    static std::string keyOf(const std::string& name) { return "ske/" + name; }
    SkeData* loadSync(const std::string& key, bool heldByCache);
    // Builds and stores the entry of an unpacked request; null when the JSON is unreadable.
    SkeData* buildEntry(AsyncStruct& request, bool heldByCache);
    void finishRequest(std::unique_ptr<AsyncStruct> request);

    // Made by the first asynchronous request, ended by waitForQuit; its one thread alone
    // uses m_workerUnpacker.
    std::unique_ptr<engine::Worker> m_worker;
    engine::Drain<std::unique_ptr<AsyncStruct>> m_responses;  // unpacked, for the poll

    int m_pendingCount = 0;
    std::vector<std::string> m_pendingNames;
    std::unique_ptr<UnpackageSke> m_syncUnpacker;
    std::unique_ptr<UnpackageSke> m_workerUnpacker;
    std::map<std::string, SkeData*> m_skeletons;  // owned; destroyed when the count reaches zero
};
