// The publisher SDK's proxy, as a stand-in: it answers login, logout and exit the way the
// real SDK does, later and on the app's main thread, with what StandIn says; it keeps a
// journal of the calls it got for tests. Its log never shows the request texts or the
// user's token. Main thread.
package com.valdor.publisher;

import com.valdor.game.MainThread;
import com.valdor.game.PlatformLog;

import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.Reader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Properties;

public final class GameProxyNativeStub {
    private static final String TAG = "QXSdk";
    private static GameProxyNativeStub instance;  // guarded by the class
    private static int instancesAsked = 0;
    private static final List<String> journal = new ArrayList<>();  // guarded by itself

    private QXUserListener listener;  // the latest one set; main thread

    private GameProxyNativeStub() {}

    public static synchronized GameProxyNativeStub getInstance() {
        ++instancesAsked;
        if (instance == null) instance = new GameProxyNativeStub();
        return instance;
    }

    public void setUserListener(QXUserListener l) {
        note("setUserListener");
        listener = l;
    }

    public void login(String data) {
        note("login:" + data);
        PlatformLog.i(TAG, "login requested");
        MainThread.postDelayed(this::answerLogin, StandIn.answerDelayMillis);
    }

    public void logout(String data) {
        note("logout:" + data);
        MainThread.postDelayed(() -> {
            QXUserListener l = listenerFor("logout");
            if (l != null) l.onLogout("logged out by the game");
        }, StandIn.answerDelayMillis);
    }

    public void exit(QXExitCallback callback) {
        note("exit");
        final boolean ownScreen = StandIn.exitOwnScreen;
        MainThread.postDelayed(() -> {
            PlatformLog.i(TAG, ownScreen ? "exit: the game shows its own exit screen" : "exit: quit now");
            if (callback == null) return;
            if (ownScreen)
                callback.onGameExit();
            else
                callback.onNo3rd();
        }, StandIn.answerDelayMillis);
    }

    public void setExtData(String data) { note("setExtData:" + data); }
    public void openNotice(String data) { note("openNotice:" + data); }

    public void setQXRoleData(String a, String b, String c, String d, String e) {
        note("setQXRoleData:" + a + "|" + b + "|" + c + "|" + d + "|" + e);
    }

    // The value of `key` in manifest.properties of the app package; null when the file or
    // the key is missing.
    public String getAndroidManifestMeta(String key) {
        note("getAndroidManifestMeta:" + key);
        String dir = StandIn.appPackage;
        if (dir == null || key == null) return null;
        Properties meta = new Properties();
        try (Reader in = new InputStreamReader(new FileInputStream(dir + "/manifest.properties"),
                                               StandardCharsets.UTF_8)) {
            meta.load(in);
        } catch (IOException e) {
            return null;
        }
        return meta.getProperty(key);
    }

    private void answerLogin() {
        QXUserListener l = listenerFor("login");
        if (l == null) return;
        QXUser user;
        String extra, code, message;
        long logoutAfter;
        synchronized (StandIn.class) {
            user = StandIn.user;
            extra = StandIn.extra;
            code = StandIn.failCode;
            message = StandIn.failMessage;
            logoutAfter = StandIn.logoutAfterMillis;
        }
        if (user == null) {
            PlatformLog.i(TAG, "login failed (" + code + ")");
            l.onLoginFailed(code, message);
            return;
        }
        PlatformLog.i(TAG, "login succeeded for user " + user.getUserID());
        l.onLoginSuccess(user, extra);
        if (logoutAfter >= 0) {
            MainThread.postDelayed(() -> {
                QXUserListener now = listenerFor("logout");
                PlatformLog.i(TAG, "the session ended");
                if (now != null) now.onLogout("session ended");
            }, logoutAfter);
        }
    }

    private QXUserListener listenerFor(String answer) {
        if (listener == null) PlatformLog.e(TAG, answer + " answered with no user listener set");
        return listener;
    }

    private static void note(String call) {
        synchronized (journal) {
            journal.add(call);
        }
    }

    // For tests: the calls so far, oldest first, and how often getInstance was asked.
    public static String[] journal() {
        synchronized (journal) {
            return journal.toArray(new String[0]);
        }
    }

    public static void forgetJournal() {
        synchronized (journal) {
            journal.clear();
        }
    }

    public static synchronized int instancesAsked() { return instancesAsked; }
}
