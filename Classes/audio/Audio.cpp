// The game's audio manager over the engine's simple audio engine. The instance belongs to
// the process; its preload worker is an engine worker, joined at exit. Each path queued
// posts one job, which preloads the next path not yet loaded, so a wake-up can not be lost.
// Main thread, except preLoadEffect/takePending, which run on the preload worker.
#include "audio/Audio.h"

#include <algorithm>

#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/io/UserDefault.h"

namespace {

const char* const kSwitchKey = "isPlayBackMusic";

bool contains(const std::list<std::string>& list, const std::string& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
}

void appendOnce(std::list<std::string>& list, const std::string& path) {
    if (!contains(list, path)) list.push_back(path);
}

const char* printable(const char* path) { return path ? path : "(null)"; }

bool fileExists(const char* path) {
    return path && engine::FileUtils::getInstance()->isFileExist(path);
}

// The engine opens files by their real path and keys its effect cache by it, so every
// engine call gets the name resolved through the search paths (the name itself when it
// does not resolve, which lets the engine log the failure).
std::string engineFile(const char* path) {
    if (!path) return std::string();
    std::string full = engine::FileUtils::getInstance()->fullPathForFilename(path);
    return full.empty() ? std::string(path) : full;
}

engine::SimpleAudioEngine* audioEngine() { return engine::SimpleAudioEngine::getInstance(); }

}  // namespace

Audio* Audio::getInstance() {
    // Holds the one reference for the life of the process.
    static Audio* const instance = new Audio();
    return instance;
}

Audio::Audio() {
    m_bPlayBackMusic = engine::UserDefault::getInstance()->getBoolForKey(kSwitchKey, true);
    engine::log("loadAudio playmusic=%d", m_bPlayBackMusic ? 1 : 0);
}

Audio::~Audio() = default;

bool Audio::canPlayBackMusic() { return m_bPlayBackMusic; }

void Audio::setCanPlayBackMusic(bool on) {
    m_bPlayBackMusic = on;
    engine::UserDefault* settings = engine::UserDefault::getInstance();
    settings->setBoolForKey(kSwitchKey, on);
    // Written through at once: the switch must survive the app being killed.
    if (!settings->flush()) engine::log("ERROR:Audio can not save %s", kSwitchKey);
    if (on)
        audioEngine()->resumeBackgroundMusic();
    else
        audioEngine()->pauseBackgroundMusic();
}

void Audio::preBackMusic(const char* path) {
    if (!path) return;
    audioEngine()->preloadBackgroundMusic(engineFile(path).c_str());
}

void Audio::playBackMusic(const char* path) {
    if (!fileExists(path)) {
        engine::log("ERROR:Audio path=%s file not exist!", printable(path));
        return;
    }
    audioEngine()->playBackgroundMusic(engineFile(path).c_str(), true);
    if (m_bPlayBackMusic)
        audioEngine()->resumeBackgroundMusic();
    else
        audioEngine()->pauseBackgroundMusic();
}

void Audio::stopBackMusic() { audioEngine()->stopBackgroundMusic(false); }

void Audio::pauseBackMusic() { audioEngine()->pauseBackgroundMusic(); }

void Audio::resumeBackMusic() { audioEngine()->resumeBackgroundMusic(); }

void Audio::preEffect(const char* path) {}

void Audio::playEffect(const char* path, bool flag) {
    if (!fileExists(path)) {
        engine::log("ERROR:Audio path=%s file not exist!", printable(path));
        return;
    }
    if (!m_bPlayBackMusic) return;
    const std::string key(path);
    if (!contains(m_undeleteEffects, key) && !contains(m_deleteEffects, key)) m_deleteEffects.push_back(key);
    // Decoding here would stall the frame; a sound still being preloaded is skipped.
    if (contains(m_asyncEffects, key) && !isLoaded(key)) return;
    audioEngine()->playEffect(engineFile(path).c_str(), false, 1.0f, 0.0f, 1.0f);
}

void Audio::addEffectAsync(const char* path, bool deletable) {
    if (path) appendOnce(m_asyncEffects, path);
    if (!m_loadThread) startLoadThread();
    if (!fileExists(path)) {
        engine::log("AsyncERROR:Audio path=%s file not exist!", printable(path));
        return;
    }
    const std::string key(path);
    std::lock_guard<std::mutex> listLock(m_listMutex);
    if (contains(m_loadedEffects, key)) return;
    if (deletable && !contains(m_undeleteEffects, key) && !contains(m_deleteEffects, key))
        m_deleteEffects.push_back(key);
    {
        std::lock_guard<std::mutex> queueLock(m_queueMutex);
        m_pendingEffects.push_back(PendingEffect{key, engineFile(path)});
    }
    m_loadThread->post([this](const engine::StopToken&) { preLoadEffect(); });
}

void Audio::addUndeleteEffect(const char* path) {
    if (path) appendOnce(m_undeleteEffects, path);
}

void Audio::deleteEffect() {
    m_asyncEffects.clear();
    {
        std::lock_guard<std::mutex> listLock(m_listMutex);
        for (const std::string& path : m_deleteEffects) {
            audioEngine()->unloadEffect(engineFile(path.c_str()).c_str());
            m_loadedEffects.remove(path);
        }
    }
    m_deleteEffects.clear();
}

bool Audio::isLoaded(const std::string& path) {
    std::lock_guard<std::mutex> listLock(m_listMutex);
    return contains(m_loadedEffects, path);
}

void Audio::startLoadThread() {
    m_loadThread = std::make_unique<engine::Worker>("audio preload");
    // What an earlier worker left queued gets its jobs again.
    size_t left;
    {
        std::lock_guard<std::mutex> queueLock(m_queueMutex);
        left = m_pendingEffects.size();
    }
    for (size_t i = 0; i < left; ++i) m_loadThread->post([this](const engine::StopToken&) { preLoadEffect(); });
}

void Audio::stopLoadThread() {
    if (!m_loadThread) return;
    m_loadThread->stop();  // the effect being decoded is finished; queued jobs are dropped, their paths kept
    m_loadThread.reset();
}

// Worker thread. Drops queued paths that are loaded already (a path queued twice is
// preloaded once) and hands back the first that is not.
bool Audio::takePending(PendingEffect& next) {
    std::lock_guard<std::mutex> listLock(m_listMutex);  // always before m_queueMutex
    std::lock_guard<std::mutex> queueLock(m_queueMutex);
    while (!m_pendingEffects.empty()) {
        PendingEffect front = std::move(m_pendingEffects.front());
        m_pendingEffects.pop_front();
        if (!contains(m_loadedEffects, front.path)) {
            next = std::move(front);
            return true;
        }
    }
    return false;
}

// Worker thread: one queued path.
void Audio::preLoadEffect() {
    PendingEffect next;
    if (!takePending(next)) return;  // taken by an earlier job, or loaded already
    // Decoding may take long: no manager lock is held meanwhile.
    audioEngine()->preloadEffect(next.file.c_str());
    {
        std::lock_guard<std::mutex> listLock(m_listMutex);
        appendOnce(m_loadedEffects, next.path);
    }
    engine::log("preLoadEffect complete sound:%s", next.path.c_str());
}
