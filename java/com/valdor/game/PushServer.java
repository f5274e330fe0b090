// The app's local push notifications, as stand-ins: they keep every message and the
// notification switch they are given, log each scheduled message, and answer a test that
// asks for them. Main thread.
package com.valdor.game;

import java.util.ArrayList;
import java.util.List;

public final class PushServer {
    private static final List<String> messages = new ArrayList<>();  // guarded by the class
    private static Boolean notify = null;  // null until switched

    private PushServer() {}

    public static synchronized void addMessages(int id, boolean repeat, String title, String text, int when) {
        String message = id + "|" + repeat + "|" + title + "|" + text + "|" + when;
        messages.add(message);
        PlatformLog.i("PushServer", "scheduled " + message);
    }

    // "setNotificate" is spelled so: the native push bridge calls it by this name.
    public static synchronized void setNotificate(boolean on) {
        notify = on;
        PlatformLog.i("PushServer", "notifications " + (on ? "on" : "off"));
    }

    // Each message as "id|repeat|title|text|when", in the order given.
    public static synchronized String[] scheduled() {
        return messages.toArray(new String[0]);
    }

    // "on", "off", or "" before the first switch.
    public static synchronized String notifications() {
        return notify == null ? "" : (notify ? "on" : "off");
    }

    public static synchronized void forget() {
        messages.clear();
        notify = null;
    }
}
