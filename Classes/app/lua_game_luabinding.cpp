// Registration of the script module `valdor`. The class order, the script bases and the
// place of the constants are fixed; each class's functions come from its own wrapper file.
// Main thread, once at start-up.
#include "app/lua_game_luabinding.h"

#include <tolua++.h>

#include <cstring>
#include <initializer_list>

#include "engine/script/LuaClassIndex.h"

namespace {

using Functions = void (*)(lua_State*);

struct ClassEntry {
    const char* name;
    const char* base;     // script base type; "" for none
    Functions functions;  // null while the class has no script functions
};

// Bare base types carry no functions, so nothing is inherited through them.
const char* const kBareRef = "Ref";
const char* const kBareLuaDelegate = "LuaDelegate";
const char* const kBareHttpRequest = "engine.HttpRequest";
// The request methods' constants are registered just before the class whose requests take
// them, wherever it stands in the table.
const char* const kConstantsBefore = "CNetRequest";

const ClassEntry kClasses[] = {
    {"ChatGotye", kBareRef, tolua_ChatGotye_functions},
    {"OrvelMessage", kBareLuaDelegate, tolua_OrvelMessage_functions},
    {"PathManager", "", tolua_PathManager_functions},
    {"Audio", "", tolua_Audio_functions},
    {"CAnimation", "engine.Node", tolua_CAnimation_functions},
    {"CAnimationInGame", "engine.Node", tolua_CAnimationInGame_functions},
    {"SkeletonCache", "engine.Ref", tolua_SkeletonCache_functions},
    {"CVoiceRecorder", "engine.Ref", tolua_CVoiceRecorder_functions},
    {"CVoiceReplayer", "engine.Ref", tolua_CVoiceReplayer_functions},
    {"PushMessage", "", tolua_PushMessage_functions},
    {"LoadingBarFromTo", "engine.ActionInterval", tolua_LoadingBarFromTo_functions},
    {"ShockMapAction", "engine.ActionInterval", tolua_ShockMapAction_functions},
    {"CGameConfig", "", tolua_CGameConfig_functions},
    {"UpdateEngine", "engine.Node", tolua_UpdateEngine_functions},
    {"CNetRequest", kBareHttpRequest, tolua_CNetRequest_functions},
};

void declareClass(lua_State* L, const ClassEntry& c) {
    tolua_cclass(L, c.name, c.name, c.base, nullptr);
    tolua_beginmodule(L, c.name);
    if (c.functions) c.functions(L);
    tolua_endmodule(L);
}

}  // namespace

int tolua_game_luabinding_open(lua_State* L) {
    tolua_open(L);
    for (const ClassEntry& c : kClasses) tolua_usertype(L, c.name);
    for (const char* type : {kBareLuaDelegate, kBareRef, kBareHttpRequest, "engine.Node", "engine.Ref",
                             "engine.ActionInterval"})
        tolua_usertype(L, type);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "valdor", 0);
    tolua_beginmodule(L, "valdor");
    for (const ClassEntry& c : kClasses) {
        if (strcmp(c.name, kConstantsBefore) == 0) {
            tolua_constant(L, "kCNetRequestMethodGET", 0);
            tolua_constant(L, "kCNetRequestMethodPOST", 1);
        }
        declareClass(L, c);
    }
    tolua_endmodule(L);
    tolua_endmodule(L);
    // The game's classes are the last to derive from the engine's: every chain is complete.
    engine::lua::flattenClasses(L);
    return 1;
}

int luaopen_game_luabinding(lua_State* L) { return tolua_game_luabinding_open(L); }
