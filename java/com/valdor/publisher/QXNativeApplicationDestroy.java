// The SDK's clean-up when the app's native part shuts down. Main thread.
package com.valdor.publisher;

import com.valdor.game.PlatformLog;

public final class QXNativeApplicationDestroy {
    private static int releases = 0;  // guarded by the class

    public QXNativeApplicationDestroy() {}

    public void releaseResource() {
        synchronized (QXNativeApplicationDestroy.class) {
            ++releases;
        }
        PlatformLog.i("QXSdk", "resources released");
    }

    public static synchronized int releases() { return releases; }
}
