// The router's exit callback. Main thread.
#include "sdk/ExitCallBackImpl.h"

#include <cstdio>
#include <cstdlib>

#include "app/GameLog.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/Log.h"
#include "engine/io/UserDefault.h"
#include "sdk/OrvelMessage.h"

void ExitCallBackImpl::onGameExit() {
    __log("弹出游戏原生退出界面");
    m_router->onGameExit();
}

void ExitCallBackImpl::onNo3rd() {
    __log("退出游戏代码逻辑（如杀死进程）");
    // Quitting from inside a frame: what a normal end would save is saved first.
    if (!engine::UserDefault::getInstance()->flush())
        engine::log("can not write the user settings %s", engine::UserDefault::getInstance()->filePath().c_str());
    engine::SimpleAudioEngine::getInstance()->finishMixdown();
    fflush(nullptr);
    std::exit(0);
}
