// The engine's JNI support: keeps the Java VM handed over at load time, gives the JNI
// environment of the calling thread (attaching it when needed), and looks up static
// methods of the app's classes. Any thread; a JNIEnv is only used on its own thread.
#pragma once

#include <jni.h>

#include <string>

namespace engine {

struct JniMethodInfo {
    JNIEnv* env = nullptr;
    jclass classID = nullptr;  // local reference; the caller deletes it
    jmethodID methodID = nullptr;
};

class JniHelper {
public:
    static void setJavaVM(JavaVM* vm);
    static JavaVM* getJavaVM();
    // Null when there is no VM or the thread cannot be attached.
    static JNIEnv* getEnv();
    // False (with a log line) when the class or the method is missing.
    static bool getStaticMethodInfo(JniMethodInfo& info, const char* className, const char* methodName,
                                    const char* signature);
    static bool getMethodInfo(JniMethodInfo& info, const char* className, const char* methodName,
                              const char* signature);
    static std::string jstring2string(JNIEnv* env, jstring text);
    // Clears and logs a pending Java exception; true when there was one.
    static bool checkException(JNIEnv* env, const char* where);
};

}  // namespace engine
