// The Java part's main-thread queue. bind() and drain() on the main thread; the wake flag
// is set from whatever thread Java posts on.
#include "JavaMainQueue.h"

#include <atomic>
#include <cstdio>

namespace {
const char* const kQueueClass = "com/valdor/game/MainThread";
std::atomic<bool> g_posted{false};  // set by Java's wake(), taken by drain()

void JNICALL wake(JNIEnv*, jclass) { g_posted.store(true, std::memory_order_release); }
}  // namespace

bool JavaMainQueue::bind(JNIEnv* env) {
    jclass cls = env->FindClass(kQueueClass);
    jmethodID drain = cls ? env->GetStaticMethodID(cls, "drain", "()I") : nullptr;
    JNINativeMethod natives[] = {{const_cast<char*>("wake"), const_cast<char*>("()V"), reinterpret_cast<void*>(wake)}};
    if (!drain || env->RegisterNatives(cls, natives, 1) != JNI_OK) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        fprintf(stderr, "valdor-host: the Java part has no main-thread queue %s\n", kQueueClass);
        if (cls) env->DeleteLocalRef(cls);
        return false;
    }
    _env = env;
    _class = static_cast<jclass>(env->NewGlobalRef(cls));
    env->DeleteLocalRef(cls);
    _drain = drain;
    return true;
}

void JavaMainQueue::drain() {
    if (!_env || !g_posted.exchange(false, std::memory_order_acq_rel)) return;
    _env->CallStaticIntMethod(_class, _drain);
    if (_env->ExceptionCheck()) {
        _env->ExceptionDescribe();
        _env->ExceptionClear();
    }
}
