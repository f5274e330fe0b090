// A login listener that forwards to the native side. Main thread.
package com.valdor.publisher;

public final class QXUserListenerNativeImpl implements QXUserListener {
    public QXUserListenerNativeImpl() {}

    @Override public void onLoginSuccess(QXUser user, String extra) { ProxyCallbacks.onLoginSuccess(user, extra); }
    @Override public void onLoginFailed(String code, String message) { ProxyCallbacks.onLoginFailed(code, message); }
    @Override public void onLogout(String reason) { ProxyCallbacks.onLogout(reason); }
}
