// A file name from outside (a script, an archive) held to one root directory: absolute
// names, empty names and ".." that climbs out are refused with a reason, and every
// directory on the way and the file itself are opened without following symlinks, so
// nothing outside the root is ever written or removed. A value; any thread, one at a time.
#pragma once

#include <fcntl.h>

#include <cstdio>
#include <string>

namespace engine {

class ConfinedPath {
public:
    enum class DotDot {
        Resolve,  // "a/../b" is "b"; only a ".." that climbs above the root is refused
        Refuse,   // any ".." component is refused (archive entries)
    };

    // Checks `name` against the rules; the root is trusted as given (it may itself lie
    // behind a symlink) and is not touched here.
    ConfinedPath(std::string root, const std::string& name, DotDot dotDot = DotDot::Resolve);

    // Whether `name` passes the rules, without a root; `reason` says why not.
    static bool acceptable(const std::string& name, DotDot dotDot = DotDot::Resolve, std::string* reason = nullptr);
    // Opens a path the caller built whose last component must not be a symlink (nor a
    // FIFO or device, EINVAL): the engine's own working files. A descriptor, or -1 with errno.
    static int openNoFollow(const std::string& path, int flags, mode_t mode = 0644);

    bool ok() const { return _reason.empty(); }
    // Why the name was refused or the last operation failed; empty when all went well.
    const std::string& reason() const { return _reason; }
    const std::string& name() const { return _name; }  // normalised: "a/b/c.mp3"
    std::string fullPath() const { return _root + "/" + _name; }

    // Opens the file for writing (`flags` as for open, O_CREAT included for a new file),
    // making its missing directories first. A descriptor, or -1 with reason().
    int openForWriting(int flags = O_WRONLY | O_CREAT | O_TRUNC, mode_t mode = 0644);
    // The same as a stdio stream: "wb", "ab" or "w+b". Null with reason().
    FILE* fopenForWriting(const char* mode = "wb");
    // Opens an existing file for reading. A descriptor, or -1 with reason().
    int openForReading();
    // Makes the name as a directory, with its missing parents.
    bool makeDirectories();
    // Removes the file (not a directory). False with reason(); a missing file is a failure.
    bool remove();
    // True when the name is a regular file reached without symlinks.
    bool isFile();

private:
    // The descriptor of the directory holding the name's last component, walking from
    // the root without following symlinks; -1 with reason(). `create` makes what is missing.
    int openParent(bool create, std::string& last);
    bool fail(const std::string& why);
    int openFile(bool create, int flags, mode_t mode);

    std::string _root;
    std::string _name;
    std::string _reason;
    bool _refused = false;  // the name itself broke a rule
};

}  // namespace engine
