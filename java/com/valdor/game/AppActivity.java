// The app's Java entry, as the desktop host runs it: loading the native library makes the
// JVM call its JNI_OnLoad, as on the device; then the publisher SDK reports that it is
// ready. Called on the host's main thread.
package com.valdor.game;

public final class AppActivity {
    private static boolean loaded = false;

    private AppActivity() {}

    public static synchronized boolean onCreate() {
        if (!loaded) {
            System.loadLibrary("valdor");
            loaded = true;
            com.valdor.publisher.StandIn.start();
        }
        return loaded;
    }
}
