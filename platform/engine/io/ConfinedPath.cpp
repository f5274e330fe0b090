// Path confinement. Names are normalised as text first; then the walk opens each directory
// with O_NOFOLLOW relative to the one before (openat), so a symlink put anywhere on the way,
// even between two calls, is met as ELOOP rather than followed.
#include "engine/io/ConfinedPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace engine {

namespace {

// Cleans a name into a relative path, then works on the file through directory descriptors. The
// constructor runs normalise() once; a name it rejects sets _refused, and openParent() then stops
// each operation before it touches the disk. For an accepted name, openParent() walks down from
// the root and returns the last directory, in which the caller opens, makes, checks or removes the
// final component. A failure leaves its text in _reason, which the next walk clears.
bool normalise(const std::string& name, ConfinedPath::DotDot dotDot, std::string& out, std::string& reason) {
    if (name.empty()) {
        reason = "empty name";
        return false;
    }
    if (name[0] == '/') {
        reason = "absolute name: " + name;
        return false;
    }
    // System calls stop reading at a zero byte, so the name checked here and the name opened would
    // differ.
    if (name.find('\0') != std::string::npos) {
        reason = "a zero byte in the name";
        return false;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") {
            if (dotDot == ConfinedPath::DotDot::Refuse) {
                reason = "'..' in the name: " + name;
                return false;
            }
            // In "a/../../b" the first ".." takes back "a" and the second finds nothing left, so
            // the name is refused. "a/../b" gets through as "b".
            if (parts.empty()) {
                reason = "the name climbs out of its directory: " + name;
                return false;
            }
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            // Empty parts and "." are skipped, so "a//./b/" becomes "a/b".
            parts.push_back(part);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // "." and "a/.." get this far but stand for the root itself, which leaves no last component
    // for openParent() to hand back.
    if (parts.empty()) {
        reason = "empty name: " + name;
        return false;
    }
    out.clear();
    for (const std::string& part : parts) out += (out.empty() ? "" : "/") + part;
    return true;
}

std::string errorText(int error) { return std::strerror(error); }

// Opens the file `last` in `dir` (closed here, unless AT_FDCWD) without following it;
// regular files only, so that a FIFO or a device put there is refused (EINVAL) rather than
// blocked on. A descriptor, or -1 with errno.
int openFileIn(int dir, const std::string& last, int flags, mode_t mode) {
    // O_NONBLOCK keeps the open itself from waiting for the other end of a FIFO, so that the type
    // check below is reached.
    const int fd = openat(dir, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    // Saved at once, since closing the directory may overwrite errno and callers tell ELOOP apart
    // by it.
    int error = errno;
    if (dir != AT_FDCWD) ::close(dir);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (fd < 0) {
        errno = error;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // blocking I/O from here on
    return fd;
}

// Opens `part` in `dir` as a directory without following it. O_DIRECTORY meets a symlink
// to a directory as ENOTDIR, so that case is told apart by looking at the entry itself.
int openDirectory(int dir, const std::string& part, bool& isLink) {
    const int fd = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int error = errno;
    struct stat st;
    isLink = error == ELOOP ||
             (error == ENOTDIR && fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode));
    // The fstatat above may have changed errno; callers report the error of the open.
    errno = error;
    return -1;
}

}  // namespace

ConfinedPath::ConfinedPath(std::string root, const std::string& name, DotDot dotDot) : _root(std::move(root)) {
    while (_root.size() > 1 && _root.back() == '/') _root.pop_back();
    // A refused name leaves _name empty, as normalise() fills it only on success. The flag makes
    // the refusal last, whereas a failed operation can be tried again.
    if (!normalise(name, dotDot, _name, _reason)) _refused = true;
}

bool ConfinedPath::acceptable(const std::string& name, DotDot dotDot, std::string* reason) {
    std::string normalised, why;
    const bool ok = normalise(name, dotDot, normalised, why);
    // Also written on success, when it becomes empty.
    if (reason) *reason = why;
    return ok;
}

int ConfinedPath::openNoFollow(const std::string& path, int flags, mode_t mode) {
    return openFileIn(AT_FDCWD, path, flags, mode);
}

bool ConfinedPath::fail(const std::string& why) {
    _reason = why;
    return false;
}

int ConfinedPath::openParent(bool create, std::string& last) {
    // Returns before the clear below, so the constructor's reason stays readable after each
    // attempt.
    if (_refused) return -1;
    _reason.clear();
    // Opened without O_NOFOLLOW, because the root may be a symlink; the ban on links starts with
    // the first component below it.
    int dir = ::open(_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        fail("can not open " + _root + ": " + errorText(errno));
        return -1;
    }
    size_t start = 0;
    // For "a/b/c.mp3" this opens "a", then "b" inside it, and leaves "c.mp3" as the last part. A
    // name without a slash skips the loop and gets the root's own descriptor.
    for (size_t slash = _name.find('/'); slash != std::string::npos; slash = _name.find('/', start)) {
        const std::string part = _name.substr(start, slash - start);
        const std::string sofar = _name.substr(0, slash);
        // EEXIST is no failure here: whether the existing entry is a real directory is settled by
        // openDirectory() below.
        if (create && mkdirat(dir, part.c_str(), 0755) != 0 && errno != EEXIST) {
            fail("can not create directory " + sofar + ": " + errorText(errno));
            ::close(dir);
            return -1;
        }
        bool isLink = false;
        const int next = openDirectory(dir, part, isLink);
        const int error = errno;
        ::close(dir);
        if (next < 0) {
            fail(isLink ? "a symlink on the way: " + sofar
                                : "can not open directory " + sofar + ": " + errorText(error));
            return -1;
        }
        // One descriptor is held at a time, the parent being closed as soon as the child is open.
        // The final one belongs to the caller, who must close it.
        dir = next;
        start = slash + 1;
    }
    last = _name.substr(start);
    return dir;
}

int ConfinedPath::openForWriting(int flags, mode_t mode) { return openFile(true, flags, mode); }

int ConfinedPath::openFile(bool create, int flags, mode_t mode) {
    std::string last;
    const int dir = openParent(create, last);
    if (dir < 0) return -1;
    // openFileIn() closes dir whether it succeeds or not, so closing it here again could hit a
    // descriptor another thread has just been given.
    const int fd = openFileIn(dir, last, flags, mode);
    if (fd < 0)
        fail(errno == ELOOP ? "the file is a symlink: " + _name : "can not open " + _name + ": " + errorText(errno));
    return fd;
}

FILE* ConfinedPath::fopenForWriting(const char* mode) {
    const std::string m = mode ? mode : "wb";
    // The stdio mode is turned into open flags, so that the file is still opened through the walk:
    // "ab" gives write, create and append, "w+b" gives read-write, create and truncate.
    int flags = O_WRONLY | O_CREAT | O_TRUNC;
    if (m[0] == 'a') flags = O_WRONLY | O_CREAT | O_APPEND;
    if (m.find('+') != std::string::npos) flags = (flags & ~O_WRONLY) | O_RDWR;
    const int fd = openForWriting(flags);
    if (fd < 0) return nullptr;
    // On success the stream owns the descriptor and fclose() ends both. On failure it is still
    // ours to close.
    FILE* file = fdopen(fd, m.c_str());
    if (!file) {
        fail("can not open " + _name + ": " + errorText(errno));
        ::close(fd);
    }
    return file;
}

// With create false, a missing directory on the way is an error and nothing is made.
int ConfinedPath::openForReading() { return openFile(false, O_RDONLY, 0); }

bool ConfinedPath::makeDirectories() {
    std::string last;
    const int dir = openParent(true, last);
    if (dir < 0) return false;
    bool ok = true;
    if (mkdirat(dir, last.c_str(), 0755) != 0 && errno != EEXIST) {
        ok = fail("can not create directory " + _name + ": " + errorText(errno));
    } else {
        bool isLink = false;
        // EEXIST from mkdirat may mean a file or a symlink of that name; only opening it as a
        // directory proves what it is.
        const int made = openDirectory(dir, last, isLink);
        if (made < 0)
            ok = fail(isLink ? "a symlink on the way: " + _name
                                     : "can not open directory " + _name + ": " + errorText(errno));
        else
            ::close(made);
    }
    ::close(dir);
    return ok;
}

bool ConfinedPath::remove() {
    std::string last;
    const int dir = openParent(false, last);
    if (dir < 0) return false;
    struct stat st;
    bool ok = true;
    // The entry itself is examined, not a link's target. unlinkat does not follow links either, so
    // a link put there after this look would lose only itself, not its target.
    if (fstatat(dir, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        ok = fail("can not remove " + _name + ": " + errorText(errno));
    else if (S_ISLNK(st.st_mode))
        ok = fail("the file is a symlink: " + _name);
    else if (S_ISDIR(st.st_mode))
        ok = fail("can not remove " + _name + ": a directory");
    else if (unlinkat(dir, last.c_str(), 0) != 0)
        ok = fail("can not remove " + _name + ": " + errorText(errno));
    ::close(dir);
    return ok;
}

bool ConfinedPath::isFile() {
    std::string last;
    const int dir = openParent(false, last);
    if (dir < 0) return false;
    struct stat st;
    // A link to a regular file counts as no file. A false result also sets the reason, so ok()
    // reads false until the next operation.
    const bool ok = fstatat(dir, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    ::close(dir);
    if (!ok) fail("not a file: " + _name);
    return ok;
}

}  // namespace engine
