// The native side's half of the bridge: what the SDK reports, handed to the library.
// Called on the app's main thread; prepared() first, once the SDK is ready.
package com.valdor.publisher;

public final class ProxyCallbacks {
    private ProxyCallbacks() {}

    public static native void prepared();
    public static native void onLoginSuccess(QXUser user, String extra);
    public static native void onLoginFailed(String code, String message);
    public static native void onLogout(String reason);
    public static native void qxExitCallBackOnExit();
    public static native void qxExitCallBackNo3rd();
}
