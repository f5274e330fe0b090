// The Java part in the test's process. Test main thread.
#include "JavaPart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "JavaMainQueue.h"
#include "JavaRuntime.h"
#include "PublisherStandIn.h"
#include "engine/base/Director.h"
#include "sdk/JavaText.h"
#include "support/TestSupport.h"

namespace sdktest {

namespace {
const char* const kStandIn = "com/valdor/publisher/StandIn";
const char* const kProxy = "com/valdor/publisher/GameProxyNativeStub";

struct Jvm {
    JavaRuntime runtime;
    JavaMainQueue queue;
    bool started = false;
};

// Lives for the process: a JVM cannot be started twice.
Jvm& jvm() {
    static Jvm* vm = new Jvm();
    // The flag is set before the attempt, so a failed start is reported once and later calls get
    // the same object back without a retry. The queue is bound only if the runtime started,
    // because || stops at the first failure.
    if (!vm->started) {
        vm->started = true;
        if (!vm->runtime.start(VALDOR_JAVA_CLASSES, VALDOR_LIB_DIR) || !vm->queue.bind(vm->runtime.env()))
            ADD_FAILURE() << "the Java part did not start";
    }
    return *vm;
}

// Hands the class back through cls as a local reference that the caller must delete, even when
// only the method lookup failed; cls is null if the class was not found. A failed lookup leaves a
// Java exception pending, which is cleared here because most JNI calls are not allowed while one
// is.
jmethodID staticMethod(JNIEnv* env, jclass& cls, const char* className, const char* method, const char* signature) {
    cls = env->FindClass(className);
    jmethodID id = cls ? env->GetStaticMethodID(cls, method, signature) : nullptr;
    if (!id) {
        env->ExceptionClear();
        ADD_FAILURE() << "no " << className << "." << method << signature;
    }
    return id;
}
}  // namespace

JNIEnv* javaEnv() { return jvm().runtime.env(); }

// The Java queue goes first, so what it runs is done before the engine's step of the same frame.
void frame() {
    jvm().queue.drain();
    engine::Director::getInstance()->mainLoop(1.0f / 60.0f);
}

// The limit counts frames, not milliseconds. done is asked before each frame and once after the
// last: a limit of 3 gives at most 3 frames and 4 checks, and a limit of 0 just one check.
bool framesUntil(const std::function<bool()>& done, int limit) {
    for (int i = 0; i < limit; ++i) {
        if (done()) return true;
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

std::vector<std::string> javaStrings(const char* cls, const char* method) {
    JNIEnv* env = javaEnv();
    jclass c = nullptr;
    std::vector<std::string> out;
    if (jmethodID id = staticMethod(env, c, cls, method, "()[Ljava/lang/String;")) {
        auto array = static_cast<jobjectArray>(env->CallStaticObjectMethod(c, id));
        // A null array counts as length 0, so the result is then empty.
        for (jsize i = 0, n = array ? env->GetArrayLength(array) : 0; i < n; ++i) {
            auto s = static_cast<jstring>(env->GetObjectArrayElement(array, i));
            out.push_back(JavaText::toUtf8(env, s));
            // Released per element, so that a long array does not pile up local references.
            env->DeleteLocalRef(s);
        }
        if (array) env->DeleteLocalRef(array);
    }
    if (c) env->DeleteLocalRef(c);
    return out;
}

std::string javaString(const char* cls, const char* method) {
    JNIEnv* env = javaEnv();
    jclass c = nullptr;
    std::string out;
    if (jmethodID id = staticMethod(env, c, cls, method, "()Ljava/lang/String;")) {
        auto s = static_cast<jstring>(env->CallStaticObjectMethod(c, id));
        // A null from Java reads "(null)", which keeps it apart from an empty string.
        out = s ? JavaText::toUtf8(env, s) : "(null)";
        if (s) env->DeleteLocalRef(s);
    }
    if (c) env->DeleteLocalRef(c);
    return out;
}

int javaInt(const char* cls, const char* method) {
    JNIEnv* env = javaEnv();
    jclass c = nullptr;
    // Stays -1 when the method is not found, which also fails the test.
    int out = -1;
    if (jmethodID id = staticMethod(env, c, cls, method, "()I")) out = env->CallStaticIntMethod(c, id);
    if (c) env->DeleteLocalRef(c);
    return out;
}

void javaCall(const char* cls, const char* method) {
    JNIEnv* env = javaEnv();
    jclass c = nullptr;
    if (jmethodID id = staticMethod(env, c, cls, method, "()V")) env->CallStaticVoidMethod(c, id);
    if (c) env->DeleteLocalRef(c);
}

void answers(const std::string& json, const std::string& appPackage) {
    javaCall(kStandIn, "reset");
    PublisherStandIn standIn;
    if (!json.empty()) {
        testing_support::TempDir dir;
        testing_support::writeFile(dir / "sdk.json", json);
        std::string error;
        ASSERT_TRUE(standIn.load(dir / "sdk.json", error)) << error;
    }
    ASSERT_TRUE(standIn.apply(javaEnv(), appPackage));
}

std::vector<std::string> journal() { return javaStrings(kProxy, "journal"); }

}  // namespace sdktest
