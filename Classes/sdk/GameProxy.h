// The native half of the bridge to the publisher's Java SDK: requests become calls on the
// one Java proxy object, and the SDK's answers come back to the listener and the exit
// callback held here. Every JNI call uses the environment the SDK handed over when it
// reported ready, and only on that thread; anything else is refused with a log line.
// The proxy owns the latest listener and exit callback. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/ExitCallBack.h"
#include "sdk/QXUserListener.h"

class GameProxy {
public:
    // Replaces the held listener, then gives the SDK a new Java listener.
    static void SetUserListener(std::shared_ptr<QXUserListener> listener);
    static void Login(const char* data);
    static void Logout(const char* data);
    // Replaces the held exit callback, then asks the SDK to run its exit flow.
    static void Exit(std::shared_ptr<ExitCallBack> callback);
    static void SetExtRoleData(const char* data);
    static void OpenNotice(const char* data);
    static void SetQXRoleData(const char* a, const char* b, const char* c, const char* d, const char* e);
    // False when the manifest has no such value or the SDK cannot be asked.
    static bool GetAndroidManifestMeta(const char* key, std::string& value);
    // The manifest's CHANNEL_LABEL, or "zi_vive" without one.
    static std::string GetChannelLabel();
    static void sendHardware(const char* data);
    // Tells the SDK that the app's native part is going away.
    static void releaseResource();
};
