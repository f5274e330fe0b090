// The script stack over one LuaJIT state: executing texts and handlers, pushing values,
// script handler references, the XXTEA key and sign for signed chunks, and loading a ZIP
// archive of script chunks as modules. The one error handler logs every script error
// with a traceback. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/script/ScriptValue.h"

struct lua_State;

namespace engine {

class Ref;

class LuaStack {
public:
    using ErrorObserver = std::function<void(const std::string& messageWithTraceback)>;

    LuaStack();
    ~LuaStack();
    LuaStack(const LuaStack&) = delete;
    LuaStack& operator=(const LuaStack&) = delete;

    lua_State* getLuaState() const { return _state; }

    void setXXTEAKeyAndSign(const char* key, int keyLength, const char* sign, int signLength);
    const std::string& xxteaKey() const { return _xxteaKey; }
    const std::string& xxteaSign() const { return _xxteaSign; }

    // 0 on success; a failure has gone to the error handler.
    int executeString(const char* code);

    void pushScriptValue(const ScriptValue& value);
    void pushScriptValueMap(const ScriptValueMap& map);

    // The stack that owns L (the main state or one of its coroutines); null for others.
    static LuaStack* of(lua_State* L);
    // Tells stacks apart over the process's life, so that a handler made in a closed state
    // is never released or run in a later one.
    unsigned serial() const { return _serial; }

    // Handler references, for ScriptHandler. refFunction takes the value at `index` of L,
    // which may be a coroutine of this stack's state; 0 when it is not a function.
    int refFunction(lua_State* L, int index);
    void removeScriptHandler(int handler);
    // Runs the handler's function with `count` arguments on the main state above its
    // current top, and restores the top. Returns the first result as an integer.
    int callHandler(int handler, const ScriptValue* args, size_t count);

    // Every ".lua" entry becomes a module that require finds under its path with "/"
    // turned into "." and ".lua" dropped. Signed archives and chunks are decrypted.
    // Returns 1 on success, 0 on failure (logged).
    int loadChunksFromZIP(const char* zipFilePath);
    // Loads one chunk (decrypting it when signed) and leaves the function on the stack.
    int loadBuffer(const char* chunk, size_t length, const char* chunkName);

    // Where every script error ends: logs it with its traceback, then tells the observer.
    void handleError(const char* messageWithTraceback);
    void setErrorObserver(ErrorObserver observer) { _errorObserver = std::move(observer); }

    // Runs the function at the top (below it `numArgs` arguments) under the traceback
    // handler; returns lua_pcall's status.
    int protectedCall(int numArgs, int numResults);

    // Sets the global `name` to a new empty table (modules of SDKs with no functions).
    static void openEmptyModule(lua_State* L, const char* name);

    // Called when an engine object dies: its script object, if any, turns to a null one.
    void forgetObject(Ref* object);

private:
    lua_State* _state;
    std::string _xxteaKey;
    std::string _xxteaSign;
    const unsigned _serial;
    int _nextHandler = 0;
    ErrorObserver _errorObserver;
};

}  // namespace engine
