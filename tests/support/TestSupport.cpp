// Helpers shared by the tests. The log capture may be fed from any thread.
#include "support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "android/Log.h"
#include "app/GameSecrets.h"
#include "engine/base/Director.h"
#include "engine/io/FileUtils.h"
#include "engine/io/Xxtea.h"
#include "engine/io/ZipWriter.h"

namespace testing_support {

// This root and the two below are macros, fixed when the file is compiled; the paths of the host
// and the packing tool are built from the first.
std::string binaryDir() { return VALDOR_BINARY_DIR; }
std::string sourceDir() { return VALDOR_SOURCE_DIR; }
std::string fixturesDir() { return VALDOR_FIXTURES_DIR; }
std::string hostPath() { return binaryDir() + "/bin/valdor-host"; }
std::string packPath() { return binaryDir() + "/bin/valdor-pack"; }

// mkdtemp replaces the X characters in place, so the template has to be a writable array and not a
// string literal.
TempDir::TempDir() {
    char tmpl[] = "/tmp/valdor-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    _path = tmpl;
}

// Removes the folder with all its content. A failure is only printed, because a destructor must
// not throw.
TempDir::~TempDir() {
    std::string cmd = "rm -rf '" + _path + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", _path.c_str());
}

// The old path is saved before the body replaces it with the temporary folder's.
WritableDir::WritableDir() : _saved(engine::FileUtils::getInstance()->getWritablePath()) {
    engine::FileUtils::getInstance()->setWritablePath(_dir.path());
}

// The path is put back while the temporary folder still exists, since members are destroyed after
// this body. Nested objects must end in reverse order to bring back the first path.
WritableDir::~WritableDir() { engine::FileUtils::getInstance()->setWritablePath(_saved); }

// Makes missing parent folders first and replaces an existing file. The slash > 0 test leaves out
// a file directly under "/", which has no folder to make.
void writeFile(const std::string& path, const std::string& bytes) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) engine::FileUtils::createDirectories(path.substr(0, slash));
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("can not write " + path);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A file that cannot be opened reads as "", just like an empty one; exists() tells them apart.
// Zero bytes are kept, because each chunk is appended with its length.
std::string readFile(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return std::string();
    std::string out;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    fclose(f);
    return out;
}

// True for a folder as well as a file. stat follows links, so a link to nothing counts as absent.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A name ending in '/' becomes a folder entry and its content is ignored. Entries are added in the
// order given, and any step that fails throws.
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) engine::FileUtils::createDirectories(path.substr(0, slash));
    auto zip = engine::ZipWriter::create(path);
    if (!zip) throw std::runtime_error("can not create " + path);
    for (const auto& e : entries) {
        bool ok = (!e.first.empty() && e.first.back() == '/') ? zip->addDirectory(e.first) : zip->add(e.first, e.second);
        if (!ok) throw std::runtime_error("can not add " + e.first);
    }
    if (!zip->close()) throw std::runtime_error("can not close " + path);
}

namespace {
// Each char goes through uint8_t first: where char is signed, 0xff would otherwise become -1 and
// fill the high byte. Bytes 34 12 give 0x1234; at + 1 must lie within the text.
uint16_t le16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
}  // namespace

// Finds the headers by scanning for their signatures instead of following the archive's directory.
// With several matches the last one wins, and a header that is not found leaves its field at the
// default.
ZipHeaders zipHeaders(const std::string& zip, const std::string& name) {
    ZipHeaders h;
    for (size_t at = 0; (at = zip.find("PK", at)) != std::string::npos; ++at) {
        // A local header holds the name's length at 26, the extra field's at 28 and the name at
        // 30. For "a.txt" at offset 0 with no extra field, the data starts at 30 + 5 + 0 = 35.
        if (zip.compare(at, 4, "PK\x03\x04") == 0 && le16(zip, at + 26) == name.size() &&
            zip.compare(at + 30, name.size(), name) == 0) {
            h.local = at;
            h.data = at + 30 + name.size() + le16(zip, at + 28);
        }
        // The central header is laid out differently: the name's length is at 28 and the name at
        // 46.
        if (zip.compare(at, 4, "PK\x01\x02") == 0 && le16(zip, at + 28) == name.size() &&
            zip.compare(at + 46, name.size(), name) == 0)
            h.central = at;
    }
    return h;
}

// Overwrites four bytes in place, lowest first: 0x01020304 is stored as 04 03 02 01. The text must
// already reach at + 4.
void setLe32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::string encryptContent(const std::string& plain) {
    auto bytes = engine::Xxtea::encodeContent(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                                              game::xxteaKey(), game::xxteaSign());
    return std::string(bytes.begin(), bytes.end());
}

// Used by both run() and Background, so tests can name the programs the same way in native and
// cross builds.
std::vector<std::string> command(const std::vector<std::string>& argv) {
    // CMake's CMAKE_CROSSCOMPILING_EMULATOR, its words joined by '|' (empty in a native build).
    std::vector<std::string> emulator;
    const std::string list = VALDOR_EMULATOR;
    // Empty words are dropped: "a||b" gives "a" and "b". After the last word, start passes the end
    // and the loop stops.
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find('|', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) emulator.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    if (emulator.empty()) return argv;
    const std::string programs = binaryDir() + "/bin/";
    std::vector<std::string> out;
    for (const std::string& a : argv) {
        // Every argument is looked at, not just the first, so a project program started through
        // another one, as in "timeout 5 .../bin/valdor-host", gets the emulator too. Files there
        // that are not executable pass as plain arguments.
        if (a.compare(0, programs.size(), programs) == 0 && access(a.c_str(), X_OK) == 0)
            out.insert(out.end(), emulator.begin(), emulator.end());
        out.push_back(a);
    }
    return out;
}

// Collects both outputs until they close or the time is up. The program must be given by its path,
// because execv, unlike the execvp in Background, does not search PATH.
ProcessResult run(const std::vector<std::string>& given, int timeoutSeconds) {
    ProcessResult result;
    const std::vector<std::string> argv = command(given);
    // Close-on-exec: tests run processes from several threads at once, and a child started
    // by another thread must not inherit this run's write ends, or this run would wait for
    // the end of that child (a host that runs for a minute) before it sees its own EOF.
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // The copies made by dup2 lose the close-on-exec flag, so 1 and 2 survive the exec while
        // the pipe's own descriptors close.
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        int devnull = open("/dev/null", O_RDONLY);
        // A child that reads its input gets end of file at once instead of waiting on the test's
        // terminal.
        dup2(devnull, 0);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held a write end, its reads would never reach end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        // Checked between polls of at most 200 ms, so a silent child is killed shortly after the
        // deadline. Output read so far is kept.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, 200) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // poll skips descriptors set to -1. A hang-up is read like data, since the pipe may
            // still hold bytes after the child has ended.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    // Only a timeout leaves pipes open here.
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // A killed child gets 128 plus the signal, as in a shell: a timeout's SIGKILL gives 128 + 9 =
    // 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// A final newline adds no empty line, but empty lines inside the text are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Gives the line's index, or -1. Passing the last result plus one as `from` checks that lines come
// in a certain order.
int findLine(const std::vector<std::string>& all, const std::string& needle, int from) {
    for (int i = from < 0 ? 0 : from; i < static_cast<int>(all.size()); ++i)
        if (all[i].find(needle) != std::string::npos) return i;
    return -1;
}

LogCapture::LogCapture() { android::setLogSink(&LogCapture::sink, this); }
// Sets no sink at all instead of the one before, so captures must not be nested.
LogCapture::~LogCapture() { android::setLogSink(nullptr, nullptr); }

void LogCapture::sink(int prio, const char* tag, const char* text, void* user) {
    // Indexed by Android's log priority, from 2 (verbose) to 7 (fatal): priority 4 gives "I/tag:
    // text". Any other priority is shown as 'D'.
    static const char letters[] = "??VDIWEF";
    auto* self = static_cast<LogCapture*>(user);
    std::string line;
    line += (prio >= 2 && prio <= 7) ? letters[prio] : 'D';
    line += '/';
    line += tag;
    line += ": ";
    line += text;
    // The line is built before the lock is taken, so logging threads hold each other up only for
    // the append.
    std::lock_guard<std::mutex> lock(self->_mutex);
    self->_lines.push_back(line);
}

// Returns a copy made under the lock, so the caller can go through it while other threads still
// log.
std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _lines;
}

// Takes no lock itself: count() does, and locking a std::mutex twice on one thread is not allowed.
bool LogCapture::contains(const std::string& needle) const { return count(needle) > 0; }

int LogCapture::count(const std::string& needle) const {
    std::lock_guard<std::mutex> lock(_mutex);
    int n = 0;
    for (const auto& l : _lines)
        if (l.find(needle) != std::string::npos) ++n;
    return n;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _lines.clear();
}

// The condition is checked before the first frame, so one that already holds runs none. The limit
// is real time, while each frame passes 1/60 second to the director and sleeps only 2 ms, so game
// time can run ahead of the clock.
bool runFramesUntil(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        engine::Director::getInstance()->mainLoop(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace testing_support
