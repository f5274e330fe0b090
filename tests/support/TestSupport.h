// Helpers shared by the tests: temporary directories, files, ZIPs, log capture, running
// the host and the packing tool as child processes, and paths of the build.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

std::string binaryDir();
std::string sourceDir();
std::string fixturesDir();
std::string hostPath();
std::string packPath();

// A fresh directory removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return _path; }
    std::string operator/(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

// A fresh directory that is the engine's writable directory while the object lives; the
// one before comes back when it dies. Main thread.
class WritableDir {
public:
    WritableDir();
    ~WritableDir();
    const std::string& path() const { return _dir.path(); }

private:
    TempDir _dir;
    std::string _saved;
};

void writeFile(const std::string& path, const std::string& bytes);  // creates parent directories
std::string readFile(const std::string& path);
bool exists(const std::string& path);
std::vector<uint8_t> bytesOf(const std::string& text);
// A ZIP archive of (name, content) entries written to `path`.
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries);
std::string encryptContent(const std::string& plain);  // with the game's key and sign
// Offsets of the entry `name` in ZIP bytes: its local header and its central directory
// record (npos when absent), for tests that alter an archive's fields.
struct ZipHeaders {
    size_t local = std::string::npos;
    size_t central = std::string::npos;
    size_t data = std::string::npos;  // its first data byte
};
ZipHeaders zipHeaders(const std::string& zip, const std::string& name);
// Stores a little-endian 32-bit field.
void setLe32(std::string& bytes, size_t at, uint32_t value);

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// The command line that starts `argv` on this machine. A program of this build made for
// another CPU (a cross build) cannot be exec'd by the kernel, so each one in `argv`, as the
// program or after a wrapper such as env or sh, gets the build's emulator in front of it.
// Every child a test starts goes through here; elsewhere it returns `argv` as it is.
std::vector<std::string> command(const std::vector<std::string>& argv);

// Runs argv[0] with the arguments, capturing both streams; bounded by `timeoutSeconds`.
ProcessResult run(const std::vector<std::string>& argv, int timeoutSeconds = 120);

// Lines of one stream, without newlines.
std::vector<std::string> lines(const std::string& text);
// Index of the first line containing `needle` at or after `from`; -1 when absent.
int findLine(const std::vector<std::string>& lines, const std::string& needle, int from = 0);

// Captures platform log lines as "P/tag: text" while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& needle) const;
    int count(const std::string& needle) const;
    void clear();

private:
    static void sink(int prio, const char* tag, const char* text, void* user);
    mutable std::mutex _mutex;  // guards _lines
    std::vector<std::string> _lines;
};

// Runs frames on this thread until `done` holds or `seconds` pass; true when it held.
bool runFramesUntil(const std::function<bool()>& done, double seconds = 10.0);

}  // namespace testing_support
