// In-process script harness: the process-wide Lua engine installed as the current script
// engine, with the game's bindings opened, as launch leaves it. Main thread of the test.
#pragma once

#include <string>

struct lua_State;

namespace testing_support {

lua_State* scriptState();
// Runs a script text; "" on success, else the error with its traceback.
std::string runScript(const std::string& code);

}  // namespace testing_support
