// Script functions of `CNetRequest`. Thin wrappers over the native request; the object of
// an instance call is read as an engine object (null once the request has died).
// Main thread only.
#include "app/lua_game_luabinding.h"
#include "engine/script/LuaArgs.h"
#include "voice/CNetRequest.h"

using namespace engine::lua;

namespace {
CNetRequest* self(lua_State* L) { return toObject<CNetRequest>(L, 1); }

int CNetRequest_createWithUrl(lua_State* L) {
    pushObject(L, CNetRequest::createWithUrl(toHandler(L, 2), toCString(L, 3), toInt(L, 4)), "CNetRequest");
    return 1;
}
int CNetRequest_setPOSTData(lua_State* L) {
    // The script string's own length bounds the copy: a larger size takes only its bytes.
    const char* data = toCString(L, 2);
    int available = data ? static_cast<int>(lua_objlen(L, 2)) : 0;
    int size = toInt(L, 3);
    if (CNetRequest* request = self(L)) request->setPOSTData(data, size < available ? size : available);
    return 0;
}
int CNetRequest_onRequest(lua_State* L) {
    if (CNetRequest* request = self(L)) request->onRequest();
    return 0;
}
int CNetRequest_getResponseDataLua(lua_State* L) {
    if (CNetRequest* request = self(L)) return request->getResponseDataLua(L);
    lua_pushnil(L);
    return 1;
}
int CNetRequest_getResponseCode(lua_State* L) {
    CNetRequest* request = self(L);
    pushInt(L, request ? request->getResponseCode() : 0);
    return 1;
}
}  // namespace

void tolua_CNetRequest_functions(lua_State* L) {
    tolua_function(L, "createWithUrl", CNetRequest_createWithUrl);
    tolua_function(L, "setPOSTData", CNetRequest_setPOSTData);
    tolua_function(L, "onRequest", CNetRequest_onRequest);
    tolua_function(L, "getResponseDataLua", CNetRequest_getResponseDataLua);
    tolua_function(L, "getResponseCode", CNetRequest_getResponseCode);
}
