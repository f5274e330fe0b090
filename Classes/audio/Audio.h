// The game's audio manager: music and effects under one persistent sound switch, effects
// preloaded on a worker, a script-driven effect cache. One per process, never destroyed.
// Main thread for every public call; the preload jobs, on an engine worker, touch only the
// pending and loaded lists.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "engine/base/Ref.h"
#include "engine/base/Worker.h"

class Audio : public engine::Ref {
public:
    static Audio* getInstance();

    bool canPlayBackMusic();
    // Persists the switch ("isPlayBackMusic") and pauses or resumes the music to match.
    void setCanPlayBackMusic(bool on);

    void preBackMusic(const char* path);
    // Starts looping music; with the switch off it is started and held paused.
    void playBackMusic(const char* path);
    void stopBackMusic();
    void pauseBackMusic();   // ignores the switch
    void resumeBackMusic();  // ignores the switch

    void preEffect(const char* path);  // does nothing; preloading is addEffectAsync's job
    // Plays once at full gain. `flag` is accepted and ignored. An effect whose preload has
    // not finished is skipped, never loaded on the main thread.
    void playEffect(const char* path, bool flag);
    // Queues `path` for the preload worker; `deletable` marks it for the next deleteEffect
    // unless it is kept or already loaded.
    void addEffectAsync(const char* path, bool deletable);
    // Keeps `path` off the delete list from now on (a path already marked stays marked).
    void addUndeleteEffect(const char* path);
    // Unloads every marked effect and forgets the marks and the async requests.
    void deleteEffect();
    // Lets the preload worker finish the effect it is decoding and joins it; requests
    // still queued stay queued for the worker the next addEffectAsync starts. The engine
    // worker's own stop at process exit does the same.
    void stopLoadThread();

    ~Audio() override;

private:
    // A queued preload: the path as the caller gave it (the key of every list) and the
    // file it resolved to on the main thread, since the search paths are the main
    // thread's and the engine opens files by their real path.
    struct PendingEffect {
        std::string path;
        std::string file;
    };

    Audio();
    void startLoadThread();
    void preLoadEffect();  // one job of the worker: preloads the next pending effect
    bool takePending(PendingEffect& next);
    bool isLoaded(const std::string& path);  // takes m_listMutex

    bool m_bPlayBackMusic = true;
    // Made by the first addEffectAsync, one job per queued path; main thread only.
    std::unique_ptr<engine::Worker> m_loadThread;
    std::list<std::string> m_loadedEffects;     // guarded by m_listMutex
    std::mutex m_listMutex;
    std::list<PendingEffect> m_pendingEffects;  // guarded by m_queueMutex; may repeat
    std::mutex m_queueMutex;
    std::list<std::string> m_deleteEffects;    // main thread only
    std::list<std::string> m_undeleteEffects;  // main thread only
    std::list<std::string> m_asyncEffects;  // main thread only
};
