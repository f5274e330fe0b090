// What the stand-in SDK answers: a login that succeeds with a user record or fails, an
// optional logout some time after a login, and which exit flow it runs. The host sets it
// from its --sdk file before the scripts start (tests set it directly); without that, a
// login succeeds with a built-in test user. Main thread.
package com.valdor.publisher;

import com.valdor.game.PlatformLog;

public final class StandIn {
    static QXUser user;            // null: logins fail
    static String extra;           // the text given with a successful login
    static String failCode, failMessage;
    static long answerDelayMillis; // between a request and its answer
    static long logoutAfterMillis; // from a successful login to a logout; -1 for none
    static boolean exitOwnScreen;  // exit: the game's own screen, or quit now
    static String appPackage;      // where manifest.properties is looked for

    static {
        reset();
    }

    private StandIn() {}

    public static synchronized void reset() {
        user = new QXUser("100001", "qx_100001", "0", "zi_vive", "Tester", "built-in-test-token", "valdor");
        extra = "";
        failCode = "";
        failMessage = "";
        answerDelayMillis = 0;
        logoutAfterMillis = -1;
        exitOwnScreen = true;
    }

    public static synchronized void succeedWith(String userId, String channelUserId, String channelId,
                                                String channelLabel, String userName, String token,
                                                String productCode, String loginExtra) {
        user = new QXUser(userId, channelUserId, channelId, channelLabel, userName, token, productCode);
        extra = loginExtra;
    }

    public static synchronized void failWith(String code, String message) {
        user = null;
        failCode = code;
        failMessage = message;
    }

    public static synchronized void answerAfter(long millis) { answerDelayMillis = Math.max(0, millis); }
    public static synchronized void logoutAfter(long millis) { logoutAfterMillis = millis; }
    public static synchronized void exitWith(boolean ownScreen) { exitOwnScreen = ownScreen; }
    public static synchronized void setAppPackage(String dir) { appPackage = dir; }

    // The SDK is ready: tells the native side, on the main thread that loaded it.
    public static void start() {
        try {
            ProxyCallbacks.prepared();
        } catch (UnsatisfiedLinkError e) {
            PlatformLog.e("QXSdk", "the library has no SDK bridge: " + e.getMessage());
        }
    }
}
