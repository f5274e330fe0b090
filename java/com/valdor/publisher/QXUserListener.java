// The publisher SDK's login listener: told of a login, a failed login and a logout, on
// the app's main thread.
package com.valdor.publisher;

public interface QXUserListener {
    void onLoginSuccess(QXUser user, String extra);
    void onLoginFailed(String code, String message);
    void onLogout(String reason);
}
