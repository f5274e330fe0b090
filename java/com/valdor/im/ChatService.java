// The app's initialisation of the chat SDK: where its server is and which account this
// device plays. The desktop host calls configure() with its --chat options once the
// library is loaded; the native SDK keeps what it is given. Main thread.
package com.valdor.im;

public final class ChatService {
    private ChatService() {}

    public static void configure(String host, int port, String domain, String account, String password) {
        nativeInit(host, port, domain, account, password);
    }

    private static native void nativeInit(String host, int port, String domain, String account, String password);
}
