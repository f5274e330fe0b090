// Script functions of `Audio`: thin wrappers over the native operations. Main thread.
#include "app/lua_game_luabinding.h"
#include "audio/Audio.h"
#include "engine/script/LuaArgs.h"

using namespace engine::lua;

namespace {
// Script calls reach the one native Audio through these functions, which share a shape: the object
// is in stack slot 1, as in a script's colon call, so the first real argument is in slot 2, and
// the returned number tells Lua how many results were pushed. A call whose slot 1 yields no Audio
// does nothing, or gives false from canPlayBackMusic. getInstance is the exception: it reads no
// argument and hands out the object the others need.
int Audio_getInstance(lua_State* L) {
    pushObject(L, Audio::getInstance(), "Audio");
    return 1;
}
int Audio_canPlayBackMusic(lua_State* L) {
    Audio* self = toObject<Audio>(L, 1);
    // The null test comes first, so a missing object gives the script false instead of a call
    // through null; one result is pushed either way.
    pushBool(L, self && self->canPlayBackMusic());
    return 1;
}
int Audio_setCanPlayBackMusic(lua_State* L) {
    if (Audio* self = toObject<Audio>(L, 1)) self->setCanPlayBackMusic(toBool(L, 2, false));
    return 0;
}
int Audio_preBackMusic(lua_State* L) {
    if (Audio* self = toObject<Audio>(L, 1)) self->preBackMusic(toCString(L, 2));
    return 0;
}
int Audio_playBackMusic(lua_State* L) {
    if (Audio* self = toObject<Audio>(L, 1)) self->playBackMusic(toCString(L, 2));
    return 0;
}
int Audio_stopBackMusic(lua_State* L) {
    if (Audio* self = toObject<Audio>(L, 1)) self->stopBackMusic();
    return 0;
}
int Audio_pauseBackMusic(lua_State* L) {
    if (Audio* self = toObject<Audio>(L, 1)) self->pauseBackMusic();
    return 0;
}
int Audio_resumeBackMusic(lua_State* L) {
    if (Audio* self = toObject<Audio>(L, 1)) self->resumeBackMusic();
    return 0;
}
int Audio_preEffect(lua_State* L) {
    if (Audio* self = toObject<Audio>(L, 1)) self->preEffect(toCString(L, 2));
    return 0;
}
int Audio_playEffect(lua_State* L) {
    if (Audio* self = toObject<Audio>(L, 1)) self->playEffect(toCString(L, 2), toBool(L, 3, true));
    return 0;
}
int Audio_addEffectAsync(lua_State* L) {
    if (Audio* self = toObject<Audio>(L, 1)) self->addEffectAsync(toCString(L, 2), toBool(L, 3, false));
    return 0;
}
int Audio_deleteEffect(lua_State* L) {
    if (Audio* self = toObject<Audio>(L, 1)) self->deleteEffect();
    return 0;
}
int Audio_addUndeleteEffect(lua_State* L) {
    if (Audio* self = toObject<Audio>(L, 1)) self->addUndeleteEffect(toCString(L, 2));
    return 0;
}
}  // namespace

// Scripts reach a wrapper only under the name given here, so a new wrapper needs its own row, and
// changing a name breaks the scripts that call it.
void tolua_Audio_functions(lua_State* L) {
    tolua_function(L, "getInstance", Audio_getInstance);
    tolua_function(L, "canPlayBackMusic", Audio_canPlayBackMusic);
    tolua_function(L, "setCanPlayBackMusic", Audio_setCanPlayBackMusic);
    tolua_function(L, "preBackMusic", Audio_preBackMusic);
    tolua_function(L, "playBackMusic", Audio_playBackMusic);
    tolua_function(L, "stopBackMusic", Audio_stopBackMusic);
    tolua_function(L, "pauseBackMusic", Audio_pauseBackMusic);
    tolua_function(L, "resumeBackMusic", Audio_resumeBackMusic);
    tolua_function(L, "preEffect", Audio_preEffect);
    tolua_function(L, "playEffect", Audio_playEffect);
    tolua_function(L, "addEffectAsync", Audio_addEffectAsync);
    tolua_function(L, "deleteEffect", Audio_deleteEffect);
    tolua_function(L, "addUndeleteEffect", Audio_addUndeleteEffect);
}
