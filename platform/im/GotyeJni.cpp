// The Java side's initialisation of the IM SDK stand-in (com.valdor.im.ChatService): the
// server's endpoints, the domain and this device's account. Called on the app's main thread.
#include <jni.h>

#include <string>

#include "engine/jni/JniHelper.h"
#include "im/GotyeAPI.h"

extern "C" JNIEXPORT void JNICALL Java_com_valdor_im_ChatService_nativeInit(JNIEnv* env, jclass, jstring endpoints,
                                                                            jstring domain, jstring account,
                                                                            jstring password) {
    auto text = [env](jstring s) { return s ? engine::JniHelper::jstring2string(env, s) : std::string(); };
    gotyeapi::GotyeConfig config;
    // A list that does not parse leaves the SDK unconfigured: a login then says so.
    gotyeapi::GotyeConfig::parseEndpoints(text(endpoints), config.endpoints);
    config.domain = text(domain);
    config.account = text(account);
    config.password = text(password);
    gotyeapi::GotyeAPI::getInstance()->init(config);
}
