// The publisher SDK's answer to the game's exit request, on the app's main thread: show
// the game's own exit screen, or quit now (the SDK showed its own).
package com.valdor.publisher;

public interface QXExitCallback {
    void onGameExit();
    void onNo3rd();
}
