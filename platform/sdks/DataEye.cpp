// Start-up stand-ins of the analytics SDK.
#include "sdks/DataEye.h"

#include <atomic>

#include "engine/script/LuaStack.h"

namespace {
// Holds the Java VM pointer in an atomic, since it may be stored and read on different threads; it
// is null until set.
std::atomic<JavaVM*> g_vm{nullptr};
}

void DCJniHelper::setJVM(JavaVM* vm) { g_vm.store(vm); }
JavaVM* DCJniHelper::getJVM() { return g_vm.load(); }

int luaopen_DataEye(lua_State* L) {
    engine::LuaStack::openEmptyModule(L, "DataEye");
    return 1;
}
