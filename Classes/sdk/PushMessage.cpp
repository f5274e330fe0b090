// Push messages: each operation looks up one static Java method through the engine's JNI
// support and calls it; a missing class or method ends it there. Main thread.
#include "sdk/PushMessage.h"

#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/base/Log.h"
#include "engine/jni/JniHelper.h"
#include "sdk/JavaText.h"

namespace {
const char* const kPushServer = "com/valdor/game/PushServer";
const char* const kActivity = "com/valdor/game/Valdorapp";

// Calls the static void method with `texts` turned into Java strings, which become the
// arguments at the positions `call` gives them; every local reference is deleted after.
template <class Call>
void callStatic(const char* className, const char* method, const char* signature,
                std::initializer_list<const std::string*> texts, Call call) {
    engine::JniMethodInfo info;
    if (!engine::JniHelper::getStaticMethodInfo(info, className, method, signature)) return;
    std::vector<jstring> strings;
    for (const std::string* text : texts) strings.push_back(JavaText::toJava(info.env, text->c_str()));
    bool complete = true;
    for (jstring s : strings) complete = complete && s;
    if (complete) call(info, strings);
    engine::JniHelper::checkException(info.env, method);
    for (jstring s : strings)
        if (s) info.env->DeleteLocalRef(s);
    info.env->DeleteLocalRef(info.classID);
}
}  // namespace

PushMessage* PushMessage::create() {
    // Kept for the process: scripts hold plain pointers to them.
    static auto* all = new std::vector<std::unique_ptr<PushMessage>>();
    all->emplace_back(new PushMessage());
    return all->back().get();
}

void PushMessage::addMessages(int id, bool repeat, std::string title, std::string text, int when) {
    engine::log("PushMessage addMessage!!!");
    callStatic(kPushServer, "addMessages", "(IZLjava/lang/String;Ljava/lang/String;I)V", {&title, &text},
               [&](engine::JniMethodInfo& info, const std::vector<jstring>& s) {
                   info.env->CallStaticVoidMethod(info.classID, info.methodID, static_cast<jint>(id),
                                                  static_cast<jboolean>(repeat), s[0], s[1], static_cast<jint>(when));
               });
}

void PushMessage::setAliasAndTags(std::string alias, std::string tags) {
    callStatic(kActivity, "setAliasAndTags", "(Ljava/lang/String;Ljava/lang/String;)V", {&alias, &tags},
               [](engine::JniMethodInfo& info, const std::vector<jstring>& s) {
                   info.env->CallStaticVoidMethod(info.classID, info.methodID, s[0], s[1]);
               });
}

void PushMessage::setIsPush(bool on) {
    engine::log("PushMessage setIsPush!!!");
    callStatic(kPushServer, "setNotificate", "(Z)V", {}, [on](engine::JniMethodInfo& info, const std::vector<jstring>&) {
        info.env->CallStaticVoidMethod(info.classID, info.methodID, static_cast<jboolean>(on));
    });
}
