// The Java microphone through JNI. Every call looks its method up afresh, so a Java part
// without one of them is met with "missing", never a crash. Main thread.
#include "engine/media/Microphone.h"

#include <cstdio>
#include <vector>

#include "engine/jni/JniHelper.h"

namespace engine::media {

namespace {
// Drives a Java recorder object through static methods that take it as their first argument.
// create obtains the object and keeps it as a global reference; start, stop, getVoice, getTerminal
// and release then pass it on through call, which picks the signature, clears exceptions and frees
// its local references. writeSilence needs no Java and writes the same raw format itself.
const std::string kJavaType = std::string("L") + Microphone::kJavaClass + ";";
// These strings are built in order of definition, so kJavaType has to stay above those that use
// it.
const std::string kCreate = "()" + kJavaType;
const std::string kStart = "(" + kJavaType + "Ljava/lang/String;)I";
const std::string kOnRecorder = "(" + kJavaType + ")I";  // stop, getVoice, getTerminal, delete
constexpr int kSilenceItems = 160;                        // 20 ms per write
}  // namespace

Microphone::~Microphone() {
    if (!_recorder) return;
    if (JNIEnv* env = JniHelper::getEnv()) env->DeleteGlobalRef(_recorder);
}

bool Microphone::available() { return JniHelper::getJavaVM() != nullptr; }

bool Microphone::create() {
    JniMethodInfo info;
    if (!JniHelper::getStaticMethodInfo(info, kJavaClass, "create", kCreate.c_str())) return false;
    jobject made = info.env->CallStaticObjectMethod(info.classID, info.methodID);
    // The exception must be cleared before NewGlobalRef, which may not be called while one is
    // pending.
    const bool threw = JniHelper::checkException(info.env, "create");
    if (made && !threw) {
        // The old recorder is let go only once a new one has been made, so a failed create keeps
        // it.
        if (_recorder) info.env->DeleteGlobalRef(_recorder);
        _recorder = info.env->NewGlobalRef(made);
    }
    if (made) info.env->DeleteLocalRef(made);
    // Local references are deleted by hand because a native caller may not return to Java, which
    // would free them, for a long time.
    info.env->DeleteLocalRef(info.classID);
    return made && !threw;
}

bool Microphone::canStart() {
    JniMethodInfo info;
    if (!JniHelper::getStaticMethodInfo(info, kJavaClass, "start", kStart.c_str())) return false;
    // Only the lookup matters here; nothing is called, but its class reference still has to be
    // deleted.
    info.env->DeleteLocalRef(info.classID);
    return true;
}

std::optional<int> Microphone::call(const char* method, const char* path) {
    JniMethodInfo info;
    // path decides both the signature and the argument list below, and the two must agree.
    if (!JniHelper::getStaticMethodInfo(info, kJavaClass, method, path ? kStart.c_str() : kOnRecorder.c_str()))
        return std::nullopt;
    jstring text = path ? info.env->NewStringUTF(path) : nullptr;
    const int result = path ? info.env->CallStaticIntMethod(info.classID, info.methodID, _recorder, text)
                            : info.env->CallStaticIntMethod(info.classID, info.methodID, _recorder);
    const bool threw = JniHelper::checkException(info.env, method);
    if (text) info.env->DeleteLocalRef(text);
    info.env->DeleteLocalRef(info.classID);
    // After an exception the int result has no meaning, so -1 replaces it.
    return threw ? -1 : result;
}

std::optional<int> Microphone::start(const std::string& rawPath) { return call("start", rawPath.c_str()); }
std::optional<int> Microphone::stop() { return call("stop"); }
std::optional<int> Microphone::getVoice() { return call("getVoice"); }
std::optional<int> Microphone::getTerminal() { return call("getTerminal"); }
// The global reference stays held afterwards, so hasRecorder remains true until the object is
// destroyed.
std::optional<int> Microphone::release() { return call("delete"); }

bool Microphone::writeSilence(const std::string& rawPath, unsigned durationMs) {
    FILE* out = fopen(rawPath.c_str(), "wb");
    if (!out) return false;
    const size_t items = size_t(durationMs) * kRate / 1000;
    const std::vector<char> zeros(size_t(kSilenceItems) * kItemBytes, 0);
    bool ok = true;
    // Whole blocks are written, so the length rounds up to 20 ms: 30 ms is 240 items, which takes
    // two writes and gives 320. A duration of 0 leaves an empty file and returns true.
    for (size_t done = 0; ok && done < items; done += kSilenceItems)
        ok = fwrite(zeros.data(), 1, zeros.size(), out) == zeros.size();
    return (fclose(out) == 0) && ok;
}

}  // namespace engine::media
