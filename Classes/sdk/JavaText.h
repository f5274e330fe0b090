// Texts across JNI in plain UTF-8 both ways, through Java's own UTF-8 coding rather than
// JNI's modified UTF-8, so characters beyond the BMP survive and malformed bytes become
// U+FFFD instead of undefined behaviour. The references made are local to the caller's
// frame. Thread of `env`.
#pragma once

#include <jni.h>

#include <string>

class JavaText {
public:
    // The UTF-8 bytes of `text` ("" for null or on a Java failure, which is logged).
    static std::string toUtf8(JNIEnv* env, jstring text);
    // A new Java string of the UTF-8 `text` (null taken as ""); null on a Java failure.
    static jstring toJava(JNIEnv* env, const char* text);
};
