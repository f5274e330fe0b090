// The application object: the engine reports launch, background and foreground to it.
// It fixes the start-up order: crash reporting, frame rate, writable path, profile,
// then the script layer. Created once by the init hook. Main thread only.
#pragma once

#include "app/CObject.h"
#include "engine/base/Application.h"

struct lua_State;

class GameApplication : public engine::Application, public CObject {
public:
    GameApplication();
    ~GameApplication() override;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;

    void onLaunch();
    int RegLuaFunc(lua_State* L);
};
