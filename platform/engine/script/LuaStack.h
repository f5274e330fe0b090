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
    // Runs the function of `handler` with the `numArgs` values on top of the stack.
    // Returns the function's first result as an integer (0 when none or on error).
    int executeFunctionByHandler(int handler, int numArgs);
    void clean();

    void pushInt(int value);
    void pushFloat(float value);
    void pushBoolean(bool value);
    void pushString(const char* value);
    void pushString(const char* value, size_t length);
    void pushNil();
    void pushObject(Ref* object, const char* typeName);
    void pushScriptValueMap(const ScriptValueMap& map);

    // A new handler for the function at `index`; 0 when the value is not a function.
    int refFunction(int index);
    void removeScriptHandler(int handler);
    // Pushes the function of a handler (nil when unknown); true when found.
    bool pushFunctionByHandler(int handler);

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
    int _nextHandler = 0;
    ErrorObserver _errorObserver;
};

}  // namespace engine
