// The host's JVM: started with the app's Java classes on the class path and the library
// directory on the library path; the Java part then loads the native library, so the JVM
// itself calls JNI_OnLoad. One per process; main thread.
#pragma once

#include <jni.h>

#include <string>

class JavaRuntime {
public:
    // False (with a message) when the JVM cannot start or the Java part fails.
    bool start(const std::string& classPath, const std::string& libraryPath);
    JNIEnv* env() const { return _env; }
    // The sound file the Java recorder captures from (its microphone); false when the
    // recorder class is missing.
    bool setMicrophoneFile(const std::string& path);

private:
    JavaVM* _vm = nullptr;
    JNIEnv* _env = nullptr;
};
