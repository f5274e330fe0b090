// Direct method lookup on script objects: one read in a table of the class's own and
// inherited methods (or, for an object with a peer, the peer first), instead of the binding
// library's walk up the class chain on every call. Installed into the state's classes;
// main thread only.
#pragma once

struct lua_State;

namespace engine {
namespace lua {

// Installs the direct lookup on every class registered so far; class tables keep exactly
// what they hold. Run it after the last module that declares classes or writes functions
// into class tables from C; running it again brings every class up to date. Returns false, logged, when the state
// refuses it; the classes then resolve through their chain as before.
bool flattenClasses(lua_State* L);

}  // namespace lua
}  // namespace engine
