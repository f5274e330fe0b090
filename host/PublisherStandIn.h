// What the Java stand-in of the publisher's SDK answers, read from the host's --sdk file
// (JSON; the README gives the format) and handed to the Java side before the scripts run.
// Without a file the stand-in keeps its built-in test user. Main thread.
#pragma once

#include <jni.h>

#include <string>

class PublisherStandIn {
public:
    // False, with the reason in `error`, when the file cannot be read or is not in the format.
    bool load(const std::string& path, std::string& error);
    // Gives the Java stand-in its answers and the app package (where manifest.properties is).
    bool apply(JNIEnv* env, const std::string& appPackage) const;

private:
    bool _loaded = false;
    bool _succeeds = true;
    std::string _user[7];  // userId, channelUserId, channelId, channelLabel, userName, token, productCode
    std::string _extra;
    std::string _failCode, _failMessage;
    long long _answerAfterMs = 0;
    long long _logoutAfterMs = -1;
    bool _exitOwnScreen = true;
};
