// In-process script harness: the process-wide Lua engine installed as the current script
// engine, with the game's bindings opened, as launch leaves it. Main thread of the test.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

struct lua_State;

namespace testing_support {

lua_State* scriptState();
// Runs a script text; "" on success, else the error with its traceback.
std::string runScript(const std::string& code);

// Registers a test's own class `name` in the global module, over `base` ("" for none, or a
// registered class such as "engine.Node"), with its functions in the order given (a name
// given twice is an overload, tried last first, as the binding library does).
using ScriptFunction = int (*)(lua_State*);
void registerClass(lua_State* L, const char* name, const char* base,
                   std::initializer_list<std::pair<const char*, ScriptFunction>> functions);

}  // namespace testing_support
