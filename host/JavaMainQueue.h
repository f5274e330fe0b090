// The Java part's main-thread queue, drained by the host once per frame on its main thread.
// Java calls wake() (any thread) when it posts; drain() costs one atomic read while nothing
// is waiting and calls into Java only after a wake. One per process.
#pragma once

#include <jni.h>

class JavaMainQueue {
public:
    // Registers wake() with the Java class; false (with a message) when it is missing.
    bool bind(JNIEnv* env);
    // Runs what Java has posted; nothing when unbound or when nothing is waiting.
    void drain();

private:
    JNIEnv* _env = nullptr;
    jclass _class = nullptr;  // global reference
    jmethodID _drain = nullptr;
};
