// The microphone through JNI, or silence.
#include "im/VoiceCapture.h"

#include "android/Log.h"
#include "engine/jni/JniHelper.h"
#include "im/Stanzas.h"
#include "im/VoiceFile.h"

namespace gotyeapi {

namespace {
// Records through a Java recorder object held by global reference, or just measures time when the
// process has no Java VM. start() notes the path and the clock, stop() freezes the length and
// either tells the recorder to stop or writes that much silence, and finished() is then polled
// until the file is ready. The recorder calls go through callJava(), which reports failure as -1.
const char* const kClass = "com/valdor/game/ValdorAudioRecord";
const char* const kCreate = "()Lcom/valdor/game/ValdorAudioRecord;";
const char* const kStart = "(Lcom/valdor/game/ValdorAudioRecord;Ljava/lang/String;)I";
const char* const kOnRecorder = "(Lcom/valdor/game/ValdorAudioRecord;)I";
}  // namespace

VoiceCapture::~VoiceCapture() {
    if (!_recorder) return;
    // Java must be told before the reference goes, as the call passes the recorder itself.
    callJava("delete");
    if (JNIEnv* env = engine::JniHelper::getEnv()) env->DeleteGlobalRef(_recorder);
}

int VoiceCapture::callJava(const char* method, const char* path) {
    engine::JniMethodInfo info;
    // The presence of a path picks the Java signature as well as the arguments.
    if (!_recorder ||
        !engine::JniHelper::getStaticMethodInfo(info, kClass, method, path ? kStart : kOnRecorder))
        return -1;
    jstring text = path ? info.env->NewStringUTF(path) : nullptr;
    const int result = path ? info.env->CallStaticIntMethod(info.classID, info.methodID, _recorder, text)
                            : info.env->CallStaticIntMethod(info.classID, info.methodID, _recorder);
    const bool threw = engine::JniHelper::checkException(info.env, method);
    if (text) info.env->DeleteLocalRef(text);
    info.env->DeleteLocalRef(info.classID);
    // After an exception the returned number means nothing, so it is replaced.
    return threw ? -1 : result;
}

bool VoiceCapture::start(const std::string& rawPath) {
    _rawPath = rawPath;
    _started = std::chrono::steady_clock::now();
    if (!engine::JniHelper::getJavaVM()) return true;  // silence
    engine::JniMethodInfo info;
    if (!engine::JniHelper::getStaticMethodInfo(info, kClass, "create", kCreate)) return false;
    jobject made = info.env->CallStaticObjectMethod(info.classID, info.methodID);
    engine::JniHelper::checkException(info.env, "create");
    if (made) {
        // The local reference ends with the native call, while the recorder is needed across later
        // ones.
        _recorder = info.env->NewGlobalRef(made);
        info.env->DeleteLocalRef(made);
    }
    info.env->DeleteLocalRef(info.classID);
    // If no recorder was made, this gives -1 too and the start fails.
    if (callJava("start", rawPath.c_str()) != 0) {
        __android_log_print(ANDROID_LOG_WARN, kLogTag, "the microphone did not start");
        return false;
    }
    return true;
}

unsigned VoiceCapture::elapsedMs() const {
    if (_stopped) return _lengthMs;
    return static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - _started).count());
}

void VoiceCapture::stop() {
    if (_stopped) return;
    // Taken before _stopped is set, because elapsedMs() returns the stored length from then on.
    _lengthMs = elapsedMs();
    _stopped = true;
    if (_recorder) {
        callJava("stop");
    } else {
        _finished = VoiceFile::writeSilence(_rawPath, _lengthMs);
        if (!_finished) __android_log_print(ANDROID_LOG_WARN, kLogTag, "can not write %s", _rawPath.c_str());
        _finished = true;
    }
}

bool VoiceCapture::finished() {
    if (!_stopped) return false;
    // Any nonzero answer ends the wait, including the -1 of a failed call, and is remembered so
    // Java is not asked again.
    if (!_finished && _recorder) _finished = callJava("getTerminal") != 0;
    return _finished;
}

int VoiceCapture::level() { return _recorder && !_stopped ? callJava("getVoice") : 0; }

}  // namespace gotyeapi
