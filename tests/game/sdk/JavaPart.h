// The app's Java part in the test's own process: one JVM with the app's classes, which
// loads the library (so the SDK stand-in reports ready on this thread), its main-thread
// queue drained by each frame as the host does, and reads of what the Java side kept.
// Scripts run in the in-process script harness. Test main thread.
#pragma once

#include <jni.h>

#include <functional>
#include <string>
#include <vector>

namespace sdktest {

JNIEnv* javaEnv();  // starts the JVM on first use
// One frame: the Java queue, then the engine's frame.
void frame();
// Frames until `done` holds, at most `limit` of them; true when it held.
bool framesUntil(const std::function<bool()>& done, int limit = 600);

// A static String[] / String / int method of no arguments, called on `cls`.
std::vector<std::string> javaStrings(const char* cls, const char* method);
std::string javaString(const char* cls, const char* method);  // null reads as "(null)"
int javaInt(const char* cls, const char* method);
// A static void method of no arguments.
void javaCall(const char* cls, const char* method);

// The stand-in SDK's answers, as the host's --sdk file gives them (JSON text); "" resets
// them to the built-in test user. `appPackage` is where manifest.properties is looked for.
void answers(const std::string& json, const std::string& appPackage = "/nonexistent");

// The stand-in's journal of proxy calls since the last forget, oldest first.
std::vector<std::string> journal();

}  // namespace sdktest
