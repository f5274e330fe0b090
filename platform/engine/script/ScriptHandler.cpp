// Script handler references, kept in the script stack's handler table. Main thread only.
#include "engine/script/ScriptHandler.h"

#include "engine/script/LuaEngine.h"

namespace engine {

namespace {
// The stack the handler was made in, when it still exists.
LuaStack* liveStack(unsigned serial) {
    LuaEngine* engine = LuaEngine::existing();
    LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
    return stack && stack->serial() == serial ? stack : nullptr;
}
}  // namespace

ScriptHandler& ScriptHandler::operator=(ScriptHandler&& other) noexcept {
    if (this != &other) {
        reset();
        _id = other._id;
        _serial = other._serial;
        other._id = 0;
    }
    return *this;
}

ScriptHandler ScriptHandler::fromArgument(lua_State* L, int index) {
    LuaStack* stack = LuaStack::of(L);
    if (!stack) return ScriptHandler();
    int id = stack->refFunction(L, index);
    return id > 0 ? ScriptHandler(id, stack->serial()) : ScriptHandler();
}

void ScriptHandler::reset() {
    if (_id == 0) return;
    if (LuaStack* stack = liveStack(_serial)) stack->removeScriptHandler(_id);
    _id = 0;
}

int ScriptHandler::call(std::initializer_list<ScriptValue> args) const {
    if (_id == 0) return 0;
    LuaStack* stack = liveStack(_serial);
    return stack ? stack->callHandler(_id, args.begin(), args.size()) : 0;
}

}  // namespace engine
