// Registers the script module `engine` (Ref, Node, Scene, Director, Scheduler, FileUtils,
// UserDefault, ...) with tolua type names "engine.<Class>". Main thread, at state creation.
#pragma once

struct lua_State;

namespace engine {
void registerEngineModule(lua_State* L);
}
