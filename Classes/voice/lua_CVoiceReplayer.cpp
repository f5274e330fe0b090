// Script functions of `CVoiceReplayer`: thin wrappers over the native replayer. Main thread.
#include "app/lua_game_luabinding.h"
#include "engine/script/LuaArgs.h"
#include "voice/CVoiceReplayer.h"

using namespace engine::lua;

namespace {
int CVoiceReplayer_create(lua_State* L) {
    pushObject(L, CVoiceReplayer::create(), "CVoiceReplayer");
    return 1;
}
int CVoiceReplayer_play(lua_State* L) {
    // The completion handler comes before the start handler, the reverse of the order in which
    // they fire. On a dead replayer the call does nothing and neither handler is read.
    if (CVoiceReplayer* r = toObject<CVoiceReplayer>(L, 1))
        r->play(toCString(L, 2), toCString(L, 3), toInt(L, 4), toHandler(L, 5), toHandler(L, 6));
    return 0;
}
}  // namespace

// Expects the class's table on top of the Lua stack.
void tolua_CVoiceReplayer_functions(lua_State* L) {
    tolua_function(L, "create", CVoiceReplayer_create);
    tolua_function(L, "play", CVoiceReplayer_play);
}
