// The engine's JNI support. The VM pointer is written once at load time, then only read.
// Threads attached here stay attached until they end (detached by a thread-exit key).
#include "engine/jni/JniHelper.h"

#include <pthread.h>

#include <atomic>

#include "engine/base/Log.h"

namespace engine {

namespace {
// Gives native code its way into Java. setJavaVM has to run first: until then getEnv returns null
// and both method lookups fail without a log line. The lookups share findClassAndMethod, which
// takes the calling thread's environment from getEnv and turns a missing class or method into a
// cleared exception and false.
std::atomic<JavaVM*> g_vm{nullptr};
pthread_key_t g_detachKey;
pthread_once_t g_keyOnce = PTHREAD_ONCE_INIT;
const char* const kTag = "JniHelper";

void detachThread(void*) {
    // Pthreads runs a key's destructor only where the thread's value is non-null, so this reaches
    // just the threads that getEnv attached.
    if (JavaVM* vm = g_vm.load()) vm->DetachCurrentThread();
}
void makeKey() { pthread_key_create(&g_detachKey, detachThread); }

bool findClassAndMethod(JniMethodInfo& info, const char* className, const char* methodName,
                        const char* signature, bool isStatic) {
    JNIEnv* env = JniHelper::getEnv();
    if (!env || !className || !methodName || !signature) return false;
    jclass cls = env->FindClass(className);
    if (!cls) {
        // A failed FindClass leaves an exception pending, which must be cleared before ordinary
        // JNI calls can go on.
        JniHelper::checkException(env, className);
        engine::log(engine::LogLevel::Error, kTag, "Failed to find class %s", className);
        return false;
    }
    jmethodID method = isStatic ? env->GetStaticMethodID(cls, methodName, signature)
                                : env->GetMethodID(cls, methodName, signature);
    if (!method) {
        JniHelper::checkException(env, methodName);
        engine::log(engine::LogLevel::Error, kTag, "Failed to find method %s%s of %s", methodName,
                    signature, className);
        env->DeleteLocalRef(cls);
        return false;
    }
    // info is written only on success; from here the class reference is the caller's to delete.
    info.env = env;
    info.classID = cls;
    info.methodID = method;
    return true;
}
}  // namespace

void JniHelper::setJavaVM(JavaVM* vm) {
    // The key must exist before the VM is published, since getEnv may use it as soon as it sees a
    // VM.
    pthread_once(&g_keyOnce, makeKey);
    g_vm.store(vm);
}

JavaVM* JniHelper::getJavaVM() { return g_vm.load(); }

JNIEnv* JniHelper::getEnv() {
    JavaVM* vm = g_vm.load();
    if (!vm) return nullptr;
    JNIEnv* env = nullptr;
    jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4);
    if (rc == JNI_OK) return env;
    if (rc != JNI_EDETACHED) return nullptr;
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
        engine::log(engine::LogLevel::Error, kTag, "Failed to attach the current thread");
        return nullptr;
    }
    // The non-null value arms detachThread. Threads that were already attached returned above and
    // are left alone at their exit.
    pthread_setspecific(g_detachKey, env);
    return env;
}

bool JniHelper::getStaticMethodInfo(JniMethodInfo& info, const char* className, const char* methodName,
                                    const char* signature) {
    return findClassAndMethod(info, className, methodName, signature, true);
}

bool JniHelper::getMethodInfo(JniMethodInfo& info, const char* className, const char* methodName,
                              const char* signature) {
    return findClassAndMethod(info, className, methodName, signature, false);
}

std::string JniHelper::jstring2string(JNIEnv* env, jstring text) {
    if (!env || !text) return std::string();
    const char* chars = env->GetStringUTFChars(text, nullptr);
    // In modified UTF-8 U+0000 takes two non-zero bytes, so copying up to the first zero byte cuts
    // nothing off.
    std::string result = chars ? chars : "";
    if (chars) env->ReleaseStringUTFChars(text, chars);
    return result;
}

bool JniHelper::checkException(JNIEnv* env, const char* where) {
    if (!env || !env->ExceptionCheck()) return false;
    // Describing needs the exception still pending, so it comes before the clear.
    env->ExceptionDescribe();
    env->ExceptionClear();
    engine::log(engine::LogLevel::Error, kTag, "Java exception in %s", where ? where : "");
    return true;
}

}  // namespace engine
