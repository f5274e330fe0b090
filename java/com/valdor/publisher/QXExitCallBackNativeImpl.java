// An exit callback that forwards to the native side. Main thread.
package com.valdor.publisher;

public final class QXExitCallBackNativeImpl implements QXExitCallback {
    public QXExitCallBackNativeImpl() {}

    @Override public void onGameExit() { ProxyCallbacks.qxExitCallBackOnExit(); }
    @Override public void onNo3rd() { ProxyCallbacks.qxExitCallBackNo3rd(); }
}
