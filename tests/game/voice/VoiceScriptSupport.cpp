// Voice script test helpers. Main thread of the test.
#include "VoiceScriptSupport.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "app/CGameConfig.h"
#include "engine/io/FileUtils.h"
#include "support/ScriptHarness.h"

// Points shared singletons at this test's directory and URL, then lets the test watch the script
// through text: framesUntil polls value until it reads exactly "true", so an expression that
// raises an error counts as not yet true.
VoiceScriptTest::VoiceScriptTest(const std::string& voiceUrl) : _writable(_dir.path() + "/") {
    engine::FileUtils::getInstance()->setWritablePath(_writable);
    CGameConfig::getInstance()->AddString("voice_url", voiceUrl.c_str());
}

std::string VoiceScriptTest::value(const std::string& expr) {
    lua_State* L = testing_support::scriptState();
    const int top = lua_gettop(L);
    std::string out = "<error>";
    if (luaL_dostring(L, ("return tostring(" + expr + ")").c_str()) == 0 && lua_isstring(L, -1)) out = lua_tostring(L, -1);
    // Drops the result or the error message alike, so repeated polling cannot grow the Lua stack.
    lua_settop(L, top);
    return out;
}

bool VoiceScriptTest::framesUntil(const std::string& condition, double seconds) {
    return testing_support::runFramesUntil([&] { return value(condition) == "true"; }, seconds);
}

std::string luaQuote(const std::string& bytes) {
    std::string out = "\"";
    // Escaping every byte keeps short escapes unambiguous, as a backslash or the closing quote
    // follows each: "A1" becomes "\65\49".
    for (unsigned char c : bytes) out += "\\" + std::to_string(c);
    return out + "\"";
}
