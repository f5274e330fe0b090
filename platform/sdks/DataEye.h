// Start-up stand-ins of the analytics SDK: it keeps the Java VM and opens an empty
// script table `DataEye`. Main thread, but setJVM runs on the loading Java thread.
#pragma once

#include <jni.h>

struct lua_State;

class DCJniHelper {
public:
    static void setJVM(JavaVM* vm);
    static JavaVM* getJVM();
};

int luaopen_DataEye(lua_State* L);
