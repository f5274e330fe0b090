// Texts across JNI. Thread of the given environment; no state.
#include "sdk/JavaText.h"

#include <cstring>

#include "engine/jni/JniHelper.h"

namespace {
// Both directions name the same charset, so text encoded by one is decoded alike by the other.
const char* const kCharset = "utf-8";
}  // namespace

std::string JavaText::toUtf8(JNIEnv* env, jstring text) {
    if (!env || !text) return std::string();
    jclass stringClass = env->GetObjectClass(text);
    jmethodID getBytes = env->GetMethodID(stringClass, "getBytes", "(Ljava/lang/String;)[B");
    // The method ID stays usable after this reference is gone, because it depends on the class
    // staying loaded.
    env->DeleteLocalRef(stringClass);
    if (!getBytes) {
        engine::JniHelper::checkException(env, "String.getBytes");
        return std::string();
    }
    jstring charset = env->NewStringUTF(kCharset);
    auto bytes = static_cast<jbyteArray>(charset ? env->CallObjectMethod(text, getBytes, charset) : nullptr);
    if (charset) env->DeleteLocalRef(charset);
    // Checked before the array is touched, since JNI allows few calls while an exception is
    // pending; deleting a local reference, as above, is one of them.
    if (engine::JniHelper::checkException(env, "String.getBytes") || !bytes) return std::string();
    const jsize length = env->GetArrayLength(bytes);
    // The length counts bytes, not characters: "é" gives 2. A U+0000 in the text stays as a zero
    // byte inside the string.
    std::string out(static_cast<size_t>(length), '\0');
    if (length > 0) env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(&out[0]));
    env->DeleteLocalRef(bytes);
    return out;
}

jstring JavaText::toJava(JNIEnv* env, const char* text) {
    if (!env) return nullptr;
    if (!text) text = "";
    const jsize length = static_cast<jsize>(strlen(text));
    jclass stringClass = env->FindClass("java/lang/String");
    // Each step runs only if the one before it succeeded, so after a failure no further lookup or
    // allocation is tried with an exception pending.
    jmethodID init = stringClass ? env->GetMethodID(stringClass, "<init>", "([BLjava/lang/String;)V") : nullptr;
    jbyteArray bytes = init ? env->NewByteArray(length) : nullptr;
    jstring charset = bytes ? env->NewStringUTF(kCharset) : nullptr;
    jstring result = nullptr;
    if (charset) {
        env->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(text));
        result = static_cast<jstring>(env->NewObject(stringClass, init, bytes, charset));
    }
    if (engine::JniHelper::checkException(env, "new String")) result = nullptr;
    // Only the result is left for the caller to release, which matters to callers that open no
    // local frame.
    for (jobject ref : {static_cast<jobject>(charset), static_cast<jobject>(bytes), static_cast<jobject>(stringClass)})
        if (ref) env->DeleteLocalRef(ref);
    return result;
}
