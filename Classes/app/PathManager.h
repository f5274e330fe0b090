// Directory creation offered to native code and scripts. Main thread (it changes the
// process's file-mode creation mask for the duration of one call).
#pragma once

class PathManager {
public:
    // Creates the last component with mode 0777; true when it was created or exists.
    static bool CreateDirectory(const char* path);
};
