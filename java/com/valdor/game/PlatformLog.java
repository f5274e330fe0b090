// The Java part's log, in the platform log's "P/tag: text" form on stderr, one line per
// call. Any thread.
package com.valdor.game;

public final class PlatformLog {
    private PlatformLog() {}

    public static void i(String tag, String text) {
        write('I', tag, text);
    }

    public static void e(String tag, String text) {
        write('E', tag, text);
    }

    private static synchronized void write(char priority, String tag, String text) {
        System.err.println(priority + "/" + tag + ": " + text);
        System.err.flush();
    }
}
