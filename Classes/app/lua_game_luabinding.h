// Registration of the script module `valdor`: the game's fifteen classes with their script
// bases, their function tables, and two constants. Main thread, once at start-up.
#pragma once

extern "C" {
#include <lua.h>
}

int luaopen_game_luabinding(lua_State* L);
int tolua_game_luabinding_open(lua_State* L);

// Script functions both animation nodes share (lua_AnimationNodeBase.cpp).
void tolua_AnimationNodeBase_functions(lua_State* L);

// Each class's script functions, registered into its open class table (lua_<Class>.cpp).
void tolua_CGameConfig_functions(lua_State* L);
void tolua_PathManager_functions(lua_State* L);
void tolua_Audio_functions(lua_State* L);
void tolua_CAnimation_functions(lua_State* L);
void tolua_CAnimationInGame_functions(lua_State* L);
void tolua_CNetRequest_functions(lua_State* L);
void tolua_CVoiceRecorder_functions(lua_State* L);
void tolua_CVoiceReplayer_functions(lua_State* L);
void tolua_SkeletonCache_functions(lua_State* L);
void tolua_LoadingBarFromTo_functions(lua_State* L);
void tolua_ShockMapAction_functions(lua_State* L);
void tolua_UpdateEngine_functions(lua_State* L);
void tolua_OrvelMessage_functions(lua_State* L);
void tolua_PushMessage_functions(lua_State* L);
void tolua_ChatGotye_functions(lua_State* L);
