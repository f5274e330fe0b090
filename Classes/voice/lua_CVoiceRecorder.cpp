// Script functions of `CVoiceRecorder`: thin wrappers over the native recorder; the object
// of an instance call is read as an engine object (null once it has died). Main thread.
#include "app/lua_game_luabinding.h"
#include "engine/script/LuaArgs.h"
#include "voice/CVoiceRecorder.h"

using namespace engine::lua;

namespace {
// In a method call the object is at stack index 1, so the script's own arguments start at 2. Every
// caller checks for null before using the result.
CVoiceRecorder* self(lua_State* L) { return toObject<CVoiceRecorder>(L, 1); }

int CVoiceRecorder_create(lua_State* L) {
    pushObject(L, CVoiceRecorder::create(), "CVoiceRecorder");
    return 1;
}
int CVoiceRecorder_record(lua_State* L) {
    // The arguments are converted only once the recorder is known to be alive, so a call on a dead
    // one reads no handlers. 60 is the fallback for the last argument.
    if (CVoiceRecorder* r = self(L)) r->record(toCString(L, 2), toHandler(L, 3), toHandler(L, 4), toInt(L, 5, 60));
    return 0;
}
int CVoiceRecorder_stop(lua_State* L) {
    if (CVoiceRecorder* r = self(L)) r->stop();
    return 0;
}
int CVoiceRecorder_encode(lua_State* L) {
    CVoiceRecorder* r = self(L);
    // A dead recorder still yields one result, nil, so the script can tell it from a string.
    if (!r) {
        lua_pushnil(L);
        return 1;
    }
    pushString(L, r->encode(toCString(L, 2), toHandler(L, 3)));
    return 1;
}
int CVoiceRecorder_upload(lua_State* L) {
    // With a dead recorder nothing happens and the handler is never read, so a script waiting for
    // it hears nothing.
    if (CVoiceRecorder* r = self(L)) r->upload(toHandler(L, 2));
    return 0;
}
int CVoiceRecorder_setPostField(lua_State* L) {
    if (CVoiceRecorder* r = self(L)) r->setPostField(toCString(L, 2), toCString(L, 3));
    return 0;
}
int CVoiceRecorder_replay(lua_State* L) {
    if (CVoiceRecorder* r = self(L)) r->replay();
    return 0;
}
}  // namespace

// tolua_function adds to the table on top of the Lua stack, so the caller must have the class's
// table open there.
void tolua_CVoiceRecorder_functions(lua_State* L) {
    tolua_function(L, "create", CVoiceRecorder_create);
    tolua_function(L, "record", CVoiceRecorder_record);
    tolua_function(L, "stop", CVoiceRecorder_stop);
    tolua_function(L, "encode", CVoiceRecorder_encode);
    tolua_function(L, "upload", CVoiceRecorder_upload);
    tolua_function(L, "setPostField", CVoiceRecorder_setPostField);
    tolua_function(L, "replay", CVoiceRecorder_replay);
}
