// The library's entry points: the JNI load hook (on the Java thread that loads the
// library) and the engine's application-init hook (on the main thread, once).
#include <jni.h>

#include "app/GameApplication.h"
#include "engine/base/Log.h"
#include "engine/jni/JniHelper.h"
#include "sdks/DataEye.h"

extern "C" {

JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* reserved) {
    engine::log(engine::LogLevel::Debug, "main", "JNI_OnLoad");
    engine::JniHelper::setJavaVM(vm);
    DCJniHelper::setJVM(vm);
    return JNI_VERSION_1_4;
}

void engine_android_app_init(JNIEnv* env) {
    engine::log(engine::LogLevel::Debug, "main", "engine_android_app_init");
    // Owned by the engine's application registry for the life of the process.
    new GameApplication();
}

}  // extern "C"
