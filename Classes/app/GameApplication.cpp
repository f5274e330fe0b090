// The application object and the launch sequence. Main thread only.
#include "app/GameApplication.h"

#include "app/CGameConfig.h"
#include "audio/Audio.h"
#include "app/GameSecrets.h"
#include "app/lua_game_luabinding.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/script/LuaEngine.h"
#include "update/PackageInstall.h"
#include "sdks/BuglyLuaAgent.h"
#include "sdks/CrashReport.h"
#include "sdks/DataEye.h"
#include "sdk/GameProxy.h"

namespace {
// Brings the game up and follows it into the background and back. Launch prepares the settings
// first, and only a profile that loads leads on to onLaunch, which readies the script engine and
// runs the main script. The two background handlers mirror each other: they stop or restart
// drawing and sound, then tell the script's app object.
const char* const kCrashReportAppId = "4a19e06b7c";
const char* const kProfile = "profile.ccz";
const char* const kFirstArchive = "res/update.ccz";
}  // namespace

GameApplication::GameApplication() = default;

GameApplication::~GameApplication() {
    GameProxy::releaseResource();
    engine::SimpleAudioEngine::end();
}

bool GameApplication::applicationDidFinishLaunching() {
    CrashReport::initCrashReport(kCrashReportAppId, false);
    BuglyLuaAgent::registerLuaExceptionHandler(engine::LuaEngine::getInstance());
    engine::Director::getInstance()->setAnimationInterval(1.0 / 60.0);

    CGameConfig* config = CGameConfig::getInstance();
    // Added before the profile is read, so an item labelled storagePath in the profile would
    // replace it.
    config->AddString("storagePath", engine::FileUtils::getInstance()->getWritablePath().c_str());
    // An install that a killed run left half done is finished or undone before anything loads.
    PackageInstall::recover(engine::FileUtils::getInstance()->getWritablePath());
    std::string profile = engine::FileUtils::getInstance()->fullPathForFilename(kProfile);
    if (config->init(profile.c_str())) {
        // These two are added after the profile, so they overwrite any items of the same names in
        // it.
        config->AddString("XXTEA_KEY", game::xxteaKey().c_str());
        config->AddString("XXTEA_PREFIX", game::xxteaSign().c_str());
        onLaunch();
    } else {
        // Without a profile no script is started, but launch still reports true to the engine.
        engine::log("Error when init profile.");
    }
    return true;
}

void GameApplication::onLaunch() {
    engine::LuaEngine* luaEngine = engine::LuaEngine::getInstance();
    engine::ScriptEngineManager::getInstance()->setScriptEngine(luaEngine);
    engine::LuaStack* stack = luaEngine->getLuaStack();
    const std::string& key = game::xxteaKey();
    const std::string& sign = game::xxteaSign();
    // The key and sign must be set before the archive below is loaded, since the stack needs them
    // to decrypt encrypted chunks.
    stack->setXXTEAKeyAndSign(key.data(), static_cast<int>(key.size()), sign.data(),
                              static_cast<int>(sign.size()));
    // The native classes are registered before any script runs, so the main script can use them
    // from its first line.
    RegLuaFunc(stack->getLuaState());
    engine::log("%s @ %d ", "GameApplication::onLaunch", 2);
    // Loaded ahead of the require, so that modules from the archive are there when main is looked
    // up.
    stack->loadChunksFromZIP(kFirstArchive);
    stack->executeString("require(\"main\")");
}

int GameApplication::RegLuaFunc(lua_State* L) {
    luaopen_game_luabinding(L);
    luaopen_DataEye(L);
    return 1;
}

void GameApplication::applicationDidEnterBackground() {
    engine::Director* director = engine::Director::getInstance();
    director->stopAnimation();
    director->pause();
    engine::SimpleAudioEngine::getInstance()->pauseBackgroundMusic();
    engine::SimpleAudioEngine::getInstance()->pauseAllEffects();
    // The test covers a switch to the background before the scripts have created app, when the
    // call would raise a script error.
    engine::LuaEngine::getInstance()->executeString("if app then app:enterBackground() end");
}

void GameApplication::applicationWillEnterForeground() {
    engine::Director* director = engine::Director::getInstance();
    director->startAnimation();
    director->resume();
    // Music held paused by the player's sound switch stays paused.
    if (Audio::getInstance()->canPlayBackMusic()) engine::SimpleAudioEngine::getInstance()->resumeBackgroundMusic();
    engine::SimpleAudioEngine::getInstance()->resumeAllEffects();
    engine::LuaEngine::getInstance()->executeString("if app then app:enterForeground() end");
}
