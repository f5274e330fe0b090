// A script handler: the one owner of a reference to a script function. Made from a call
// argument in whatever Lua thread the call came from (coroutines included); released when
// the owner drops it, through the script engine that exists, never making one. Move-only.
// Main thread only.
#pragma once

#include <initializer_list>

#include "engine/script/ScriptValue.h"

struct lua_State;

namespace engine {

class ScriptHandler {
public:
    ScriptHandler() = default;  // none
    ~ScriptHandler() { reset(); }
    ScriptHandler(ScriptHandler&& other) noexcept : _id(other._id), _serial(other._serial) {
        other._id = 0;
    }
    ScriptHandler& operator=(ScriptHandler&& other) noexcept;
    ScriptHandler(const ScriptHandler&) = delete;
    ScriptHandler& operator=(const ScriptHandler&) = delete;

    // A handler for the value at `index` of L's stack; none when it is not a function.
    static ScriptHandler fromArgument(lua_State* L, int index);

    explicit operator bool() const { return _id != 0; }
    int id() const { return _id; }
    void reset();

    // Runs the function with `args` pushed above the stack's current top, through the one
    // error path, and restores the top. Returns the first result as an integer (a boolean
    // counts as 0/1), 0 when there is none, on error, or when the handler is none.
    int call(std::initializer_list<ScriptValue> args = {}) const;

private:
    ScriptHandler(int id, unsigned serial) : _id(id), _serial(serial) {}
    int _id = 0;
    unsigned _serial = 0;  // the script stack the reference lives in
};

}  // namespace engine
