// The host's JVM. Main thread.
#include "JavaRuntime.h"

#include <cstdio>
#include <vector>

// Creates the JVM on the calling thread and runs the Java part's onCreate, whose result decides
// whether the start succeeded. start() has to come first: it fills the JNIEnv that env() hands out
// and that setMicrophoneFile() needs to reach the recorder class.
bool JavaRuntime::start(const std::string& classPath, const std::string& libraryPath) {
    std::string cp = "-Djava.class.path=" + classPath;
    std::string lp = "-Djava.library.path=" + libraryPath;
    // LuaJIT keeps its objects in the lowest 2 GB of the address space; a JVM with
    // compressed pointers reserves that range for its heap and class space, so they are
    // turned off and the heap is kept small.
    const char* fixed[] = {"-Xrs", "-Xmx256m", "-XX:-UseCompressedOops", "-XX:-UseCompressedClassPointers"};
    std::vector<JavaVMOption> options(2 + sizeof fixed / sizeof fixed[0]);
    // The options hold bare pointers into cp and lp, so both strings must stay alive and unchanged
    // until JNI_CreateJavaVM returns.
    options[0].optionString = const_cast<char*>(cp.c_str());
    options[1].optionString = const_cast<char*>(lp.c_str());
    for (size_t i = 0; i < sizeof fixed / sizeof fixed[0]; ++i) options[2 + i].optionString = const_cast<char*>(fixed[i]);
    JavaVMInitArgs args;
    args.version = JNI_VERSION_1_8;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    // An option the JVM does not know makes the creation fail, so the pointer settings above can
    // not be dropped silently.
    args.ignoreUnrecognized = JNI_FALSE;
    if (JNI_CreateJavaVM(&_vm, reinterpret_cast<void**>(&_env), &args) != JNI_OK) {
        fprintf(stderr, "valdor-host: can not start the JVM\n");
        return false;
    }
    jclass activity = _env->FindClass("com/valdor/game/AppActivity");
    jmethodID onCreate = activity ? _env->GetStaticMethodID(activity, "onCreate", "()Z") : nullptr;
    if (!onCreate) {
        // A failed class or method lookup leaves a Java exception pending, which is printed here
        // and then cleared.
        _env->ExceptionDescribe();
        _env->ExceptionClear();
        fprintf(stderr, "valdor-host: the Java part is missing from %s\n", classPath.c_str());
        return false;
    }
    jboolean ok = _env->CallStaticBooleanMethod(activity, onCreate);
    // After an exception the returned value means nothing, so the exception is checked first.
    if (_env->ExceptionCheck() || !ok) {
        _env->ExceptionDescribe();
        _env->ExceptionClear();
        fprintf(stderr, "valdor-host: the Java part could not load the library from %s\n", libraryPath.c_str());
        return false;
    }
    _env->DeleteLocalRef(activity);
    return true;
}

bool JavaRuntime::setMicrophoneFile(const std::string& path) {
    jclass recorder = _env ? _env->FindClass("com/valdor/game/ValdorAudioRecord") : nullptr;
    jmethodID use = recorder ? _env->GetStaticMethodID(recorder, "useMicrophoneFile", "(Ljava/lang/String;)V") : nullptr;
    if (!use) {
        // Without a JVM there is no env to clear, and recorder and use are null as well.
        if (_env) _env->ExceptionClear();
        fprintf(stderr, "valdor-host: the Java part has no recorder for --mic\n");
        return false;
    }
    jstring text = _env->NewStringUTF(path.c_str());
    _env->CallStaticVoidMethod(recorder, use, text);
    _env->DeleteLocalRef(text);
    _env->DeleteLocalRef(recorder);
    return !_env->ExceptionCheck();
}
