// The app's main activity as far as push notifications go: it keeps the push alias and
// tags it is given and answers a test that asks for them. Main thread.
package com.valdor.game;

public final class Valdorapp {
    private static String alias = null;  // guarded by the class
    private static String tags = null;

    private Valdorapp() {}

    public static synchronized void setAliasAndTags(String newAlias, String newTags) {
        alias = newAlias;
        tags = newTags;
        PlatformLog.i("Valdorapp", "push alias '" + newAlias + "', tags '" + newTags + "'");
    }

    // "alias|tags", or null before the first call.
    public static synchronized String aliasAndTags() {
        return alias == null && tags == null ? null : alias + "|" + tags;
    }
}
