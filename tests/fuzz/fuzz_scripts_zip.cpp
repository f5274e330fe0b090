// Fuzz target: a scripts archive (a ZIP of .lua chunks, maybe XXTEA-encrypted) loaded
// into the script engine's preload table, as launch and the update load them.
#include "FuzzEnvironment.h"
#include "FuzzTarget.h"
#include "app/GameSecrets.h"
#include "engine/script/LuaEngine.h"
#include "engine/script/LuaStack.h"

VALDOR_FUZZ_TARGET(scripts_zip) {
    static engine::LuaStack* stack = [] {
        engine::LuaStack* s = engine::LuaEngine::getInstance()->getLuaStack();
        s->setXXTEAKeyAndSign(game::xxteaKey().data(), static_cast<int>(game::xxteaKey().size()),
                              game::xxteaSign().data(), static_cast<int>(game::xxteaSign().size()));
        return s;
    }();
    stack->loadChunksFromZIP(fuzz::FuzzEnvironment::instance().writeInput("scripts.ccz", data, size).c_str());
}
