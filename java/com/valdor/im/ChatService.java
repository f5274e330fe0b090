// The app's initialisation of the chat SDK: where its server is (one address, or a cluster's
// nodes, "HOST:PORT[,HOST:PORT...]", tried in that order) and which account this device
// plays. The desktop host calls configure() with its --chat options once the library is
// loaded; the native SDK keeps what it is given. Main thread.
package com.valdor.im;

public final class ChatService {
    private ChatService() {}

    public static void configure(String endpoints, String domain, String account, String password) {
        nativeInit(endpoints, domain, account, password);
    }

    private static native void nativeInit(String endpoints, String domain, String account, String password);
}
