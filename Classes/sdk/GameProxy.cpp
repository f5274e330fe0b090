// The bridge's JNI requests and the callbacks the Java side calls. The state below is
// touched only on the thread that prepared the bridge (the main thread), so it needs no
// lock; every other caller is refused after reading only the captured environment and its
// thread, which are atomic for that.
#include "sdk/GameProxy.h"

#include <jni.h>

#include <atomic>
#include <initializer_list>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/jni/JniHelper.h"
#include "sdk/JavaText.h"

namespace {

const char* const kMsgTag = "JNIMsg";
const char* const kSdkTag = "JniSDK";
const char* const kProxyClass = "com/valdor/publisher/GameProxyNativeStub";
const char* const kUserListenerClass = "com/valdor/publisher/QXUserListenerNativeImpl";
const char* const kExitCallbackClass = "com/valdor/publisher/QXExitCallBackNativeImpl";
const char* const kDestroyClass = "com/valdor/publisher/QXNativeApplicationDestroy";
const char* const kTextSignature = "(Ljava/lang/String;)V";
const char* const kDefaultChannelLabel = "zi_vive";

struct Bridge {
    std::atomic<JNIEnv*> jniEnv{nullptr};  // captured by prepared(), once
    std::atomic<std::thread::id> thread;   // the only thread jniEnv is valid on; set first
    jobject GlobalGameProxyObject = nullptr;
    std::shared_ptr<QXUserListener> userListener;
    std::shared_ptr<ExitCallBack> exitCallBack;
    jmethodID login = nullptr, logout = nullptr, setUserListener = nullptr, onexit = nullptr,
              setExtRoleData = nullptr, openNotice = nullptr, setQXRoleData = nullptr;
};

// Lives for the process: the Java side may call back until the very end.
Bridge& bridge() {
    static Bridge* state = new Bridge();
    return *state;
}

// The captured environment when called on its own thread; null, with a log line, before
// the SDK is ready or on any other thread.
JNIEnv* envFor(const char* what) {
    Bridge& b = bridge();
    JNIEnv* env = b.jniEnv.load(std::memory_order_acquire);
    if (!env) {
        engine::log(engine::LogLevel::Error, kMsgTag, "%s refused: the SDK has not reported ready", what);
        return nullptr;
    }
    if (std::this_thread::get_id() != b.thread.load(std::memory_order_relaxed)) {
        engine::log(engine::LogLevel::Error, kMsgTag, "%s refused: not on the SDK's thread", what);
        return nullptr;
    }
    return env;
}

// Clears and logs a pending Java exception; true when there was one.
bool threw(JNIEnv* env, const char* what) { return engine::JniHelper::checkException(env, what); }

// The local references of one request or callback, freed together at its end: the main
// thread is often outside any Java frame, where nothing else would free them.
class LocalFrame {
public:
    LocalFrame(JNIEnv* env, const char* what) : _env(env), _pushed(env->PushLocalFrame(32) == 0) {
        if (!_pushed) threw(env, what);
    }
    ~LocalFrame() {
        if (_pushed) _env->PopLocalFrame(nullptr);
    }
    explicit operator bool() const { return _pushed; }

private:
    JNIEnv* _env;
    bool _pushed;
};

jclass findClass(JNIEnv* env, const char* name) {
    jclass cls = env->FindClass(name);
    if (!cls) {
        threw(env, name);
        engine::log(engine::LogLevel::Error, kMsgTag, "the SDK has no class %s", name);
    }
    return cls;
}

jmethodID findMethod(JNIEnv* env, jclass cls, const char* className, const char* name, const char* signature) {
    jmethodID method = env->GetMethodID(cls, name, signature);
    if (!method) {
        threw(env, name);
        engine::log(engine::LogLevel::Error, kMsgTag, "the SDK has no method %s%s in %s", name, signature,
                    className);
    }
    return method;
}

// A new instance of `className` made with its no-argument constructor, or null (logged).
jobject newInstance(JNIEnv* env, const char* className) {
    jclass cls = findClass(env, className);
    jmethodID init = cls ? findMethod(env, cls, className, "<init>", "()V") : nullptr;
    jobject object = init ? env->NewObject(cls, init) : nullptr;
    return threw(env, className) ? nullptr : object;
}

jclass GetGameProxyClass(JNIEnv* env) { return findClass(env, kProxyClass); }

jobject InitGameProxyObject(JNIEnv* env, jclass cls) {
    jmethodID getInstance = env->GetStaticMethodID(cls, "getInstance", "()Lcom/valdor/publisher/GameProxyNativeStub;");
    if (!getInstance) {
        threw(env, "getInstance");
        engine::log(engine::LogLevel::Error, kMsgTag, "the SDK has no method getInstance in %s", kProxyClass);
        return nullptr;
    }
    jobject local = env->CallStaticObjectMethod(cls, getInstance);
    if (threw(env, "getInstance") || !local) return nullptr;
    return env->NewGlobalRef(local);
}

// Filled on first use; a null proxy is asked for again on the next request.
jobject GetGameProxyObject(JNIEnv* env, jclass cls) {
    Bridge& b = bridge();
    if (!b.GlobalGameProxyObject) b.GlobalGameProxyObject = InitGameProxyObject(env, cls);
    return b.GlobalGameProxyObject;
}

// The proxy object and its method `name`, the method looked up once into `cache` when
// one is given. False (logged) when either is missing. Inside the caller's LocalFrame.
bool proxyMethod(JNIEnv* env, const char* name, const char* signature, jmethodID* cache, jobject& proxy,
                 jmethodID& method) {
    jclass cls = GetGameProxyClass(env);
    if (!cls) return false;
    proxy = GetGameProxyObject(env, cls);
    if (!proxy) {
        engine::log(engine::LogLevel::Error, kMsgTag, "%s: the SDK gave no proxy object", name);
        return false;
    }
    method = cache && *cache ? *cache : findMethod(env, cls, kProxyClass, name, signature);
    if (cache) *cache = method;
    return method != nullptr;
}

// Calls the proxy's void method `name` with the arguments `makeArgs` makes inside the
// request's frame; false when they or the call could not be made, or it threw (logged).
template <class MakeArgs>
bool callProxy(const char* name, const char* signature, jmethodID* cache, MakeArgs makeArgs) {
    JNIEnv* env = envFor(name);
    if (!env) return false;
    LocalFrame frame(env, name);
    jobject proxy = nullptr;
    jmethodID method = nullptr;
    if (!frame || !proxyMethod(env, name, signature, cache, proxy, method)) return false;
    std::vector<jvalue> args;
    if (!makeArgs(env, args)) return false;
    env->CallVoidMethodA(proxy, method, args.data());
    return !threw(env, name);
}

bool callWithTexts(const char* name, const char* signature, jmethodID* cache, std::initializer_list<const char*> texts) {
    return callProxy(name, signature, cache, [&](JNIEnv* env, std::vector<jvalue>& args) {
        for (const char* text : texts) {
            jvalue value;
            value.l = JavaText::toJava(env, text);
            if (!value.l) return false;
            args.push_back(value);
        }
        return true;
    });
}

// The argument is a new instance of `argumentClass`.
bool callWithNew(const char* name, const char* signature, jmethodID* cache, const char* argumentClass) {
    return callProxy(name, signature, cache, [&](JNIEnv* env, std::vector<jvalue>& args) {
        jvalue value;
        value.l = newInstance(env, argumentClass);
        args.push_back(value);
        return value.l != nullptr;
    });
}

// The seven texts of a Java QXUser; false (logged) when one cannot be read.
bool readUser(JNIEnv* env, jobject user, QXUser& record) {
    if (!user) {
        engine::log(engine::LogLevel::Error, kMsgTag, "onLoginSuccess refused: no user record");
        return false;
    }
    struct Getter {
        const char* name;
        std::string QXUser::*field;
    };
    const Getter getters[] = {
        {"getUserID", &QXUser::userId},           {"getUsername", &QXUser::userName},
        {"getToken", &QXUser::token},             {"getChannelID", &QXUser::channelId},
        {"getProdcutCode", &QXUser::productCode}, {"getChannelUserId", &QXUser::channelUserId},
        {"getChannelLabel", &QXUser::channelLabel},
    };
    jclass cls = env->GetObjectClass(user);
    for (const Getter& g : getters) {
        jmethodID method = findMethod(env, cls, "QXUser", g.name, "()Ljava/lang/String;");
        if (!method) return false;
        auto text = static_cast<jstring>(env->CallObjectMethod(user, method));
        if (threw(env, g.name)) return false;
        record.*g.field = JavaText::toUtf8(env, text);
    }
    return true;
}

// The listener or exit callback held in `slot`, kept alive while it runs even if it
// replaces itself; null, with a log line, when none is held.
template <class T>
std::shared_ptr<T> held(const std::shared_ptr<T>& slot, const char* what) {
    if (!slot) engine::log(engine::LogLevel::Error, kMsgTag, "%s ignored: nothing listens", what);
    return slot;
}

}  // namespace

void GameProxy::SetUserListener(std::shared_ptr<QXUserListener> listener) {
    bridge().userListener = std::move(listener);
    if (callWithNew("setUserListener", "(Lcom/valdor/publisher/QXUserListener;)V", &bridge().setUserListener,
                    kUserListenerClass))
        engine::log(engine::LogLevel::Info, kMsgTag, "setUserListener完毕");
}

void GameProxy::Login(const char* data) {
    if (callWithTexts("login", kTextSignature, &bridge().login, {data}))
        engine::log(engine::LogLevel::Info, kMsgTag, "调用Login方法完毕");
}

void GameProxy::Logout(const char* data) { callWithTexts("logout", kTextSignature, &bridge().logout, {data}); }

void GameProxy::Exit(std::shared_ptr<ExitCallBack> callback) {
    bridge().exitCallBack = std::move(callback);
    callWithNew("exit", "(Lcom/valdor/publisher/QXExitCallback;)V", &bridge().onexit, kExitCallbackClass);
}

void GameProxy::SetExtRoleData(const char* data) {
    callWithTexts("setExtData", kTextSignature, &bridge().setExtRoleData, {data});
}

void GameProxy::OpenNotice(const char* data) {
    callWithTexts("openNotice", kTextSignature, &bridge().openNotice, {data});
}

void GameProxy::SetQXRoleData(const char* a, const char* b, const char* c, const char* d, const char* e) {
    callWithTexts("setQXRoleData",
                  "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                  &bridge().setQXRoleData, {a, b, c, d, e});
}

bool GameProxy::GetAndroidManifestMeta(const char* key, std::string& value) {
    const char* name = "getAndroidManifestMeta";
    JNIEnv* env = envFor(name);
    if (!env) return false;
    LocalFrame frame(env, name);
    jobject proxy = nullptr;
    jmethodID method = nullptr;
    if (!frame || !proxyMethod(env, name, "(Ljava/lang/String;)Ljava/lang/String;", nullptr, proxy, method))
        return false;
    jstring jkey = JavaText::toJava(env, key);
    if (!jkey) return false;
    auto result = static_cast<jstring>(env->CallObjectMethod(proxy, method, jkey));
    if (threw(env, name) || !result) return false;
    value = JavaText::toUtf8(env, result);
    return true;
}

std::string GameProxy::GetChannelLabel() {
    std::string label;
    return GetAndroidManifestMeta("CHANNEL_LABEL", label) ? label : kDefaultChannelLabel;
}

void GameProxy::sendHardware(const char*) {}

void GameProxy::releaseResource() {
    const char* name = "releaseResource";
    JNIEnv* env = envFor(name);
    if (!env) return;
    LocalFrame frame(env, name);
    jobject destroy = frame ? newInstance(env, kDestroyClass) : nullptr;
    if (!destroy) return;
    jclass cls = env->GetObjectClass(destroy);
    jmethodID method = findMethod(env, cls, kDestroyClass, name, "()V");
    if (method) {
        env->CallVoidMethod(destroy, method);
        threw(env, name);
    }
}

// The Java side's callbacks. Their own environment and class arguments serve only to
// tell whether they come from the SDK's thread; the work goes through the captured one.
extern "C" {

JNIEXPORT void JNICALL Java_com_valdor_publisher_ProxyCallbacks_prepared(JNIEnv* env, jclass) {
    Bridge& b = bridge();
    static std::atomic_flag claimed = ATOMIC_FLAG_INIT;  // the first caller captures
    if (!claimed.test_and_set()) {
        b.thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        b.jniEnv.store(env, std::memory_order_release);
        engine::log(engine::LogLevel::Info, kMsgTag, "the SDK is ready");
    } else if (env != b.jniEnv.load(std::memory_order_acquire) ||
               std::this_thread::get_id() != b.thread.load(std::memory_order_relaxed)) {
        engine::log(engine::LogLevel::Error, kMsgTag, "prepared again from another thread; the first stays");
    }
}

JNIEXPORT void JNICALL Java_com_valdor_publisher_ProxyCallbacks_onLoginSuccess(JNIEnv*, jclass, jobject user,
                                                                               jstring extra) {
    const char* name = "onLoginSuccess";
    JNIEnv* env = envFor(name);
    if (!env) return;
    LocalFrame frame(env, name);
    QXUser record;
    if (!frame || !readUser(env, user, record)) return;
    // The token stays out of the log.
    for (const std::string* text :
         {&record.userId, &record.channelId, &record.channelLabel, &record.userName, &record.productCode})
        engine::log(engine::LogLevel::Info, kSdkTag, "%1$s", text->c_str());
    engine::log(engine::LogLevel::Info, kSdkTag, "%1$s", GameProxy::GetChannelLabel().c_str());
    const std::string extraText = JavaText::toUtf8(env, extra);
    if (auto listener = held(bridge().userListener, name)) listener->onLoginSuccess(record, extraText.c_str());
}

JNIEXPORT void JNICALL Java_com_valdor_publisher_ProxyCallbacks_onLoginFailed(JNIEnv*, jclass, jstring code,
                                                                              jstring message) {
    const char* name = "onLoginFailed";
    JNIEnv* env = envFor(name);
    if (!env) return;
    const std::string codeText = JavaText::toUtf8(env, code);
    const std::string messageText = JavaText::toUtf8(env, message);
    if (auto listener = held(bridge().userListener, name)) listener->onLoginFailed(codeText.c_str(), messageText.c_str());
}

JNIEXPORT void JNICALL Java_com_valdor_publisher_ProxyCallbacks_onLogout(JNIEnv*, jclass, jstring reason) {
    const char* name = "onLogout";
    JNIEnv* env = envFor(name);
    if (!env) return;
    const std::string reasonText = JavaText::toUtf8(env, reason);
    if (auto listener = held(bridge().userListener, name)) listener->onLogout(reasonText.c_str());
}

JNIEXPORT void JNICALL Java_com_valdor_publisher_ProxyCallbacks_qxExitCallBackOnExit(JNIEnv*, jclass) {
    const char* name = "qxExitCallBackOnExit";
    if (!envFor(name)) return;
    if (auto callback = held(bridge().exitCallBack, name)) callback->onGameExit();
}

JNIEXPORT void JNICALL Java_com_valdor_publisher_ProxyCallbacks_qxExitCallBackNo3rd(JNIEnv*, jclass) {
    const char* name = "qxExitCallBackNo3rd";
    if (!envFor(name)) return;
    if (auto callback = held(bridge().exitCallBack, name)) callback->onNo3rd();
}

}  // extern "C"
