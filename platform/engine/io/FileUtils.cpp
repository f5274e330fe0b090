// File access for the engine. Main thread for the path lists; reads are thread-safe.
#include "engine/io/FileUtils.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace engine {

namespace {
// Finds files by name in an ordered set of directories, and reads, replaces and removes them. The
// read calls resolve a name with fullPathForFilename(), where the first directory holding it wins,
// and load it with readWhole(). The order lives in _searchPaths, with _searchPathIndex mapping
// each path to its place there; both must change together. Writing, creating and removing use the
// given path directly, without the search paths.
std::string withSlash(const std::string& path) {
    if (path.empty() || path.back() == '/') return path;
    return path + "/";
}
bool isRegularOrAny(const std::string& path) {
    struct stat st;
    // Pipes and devices pass too, and a link is judged by its target.
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
}  // namespace

FileUtils* FileUtils::getInstance() {
    static FileUtils utils;
    return &utils;
}

void FileUtils::setWritablePath(const std::string& path) { _writablePath = withSlash(path); }

const std::vector<std::string>& FileUtils::getSearchPaths() const {
    if (_searchPathListStale) {
        // Callers get a reference to this cached vector, and its contents change at the first call
        // after an edit. Code that edits the paths while looping needs its own copy.
        _searchPathList.assign(_searchPaths.begin(), _searchPaths.end());
        _searchPathListStale = false;
    }
    return _searchPathList;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
    _searchPaths.clear();
    _searchPathIndex.clear();
    for (const auto& p : paths) addSearchPath(p, false);
    _searchPathListStale = true;
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
    // With the slash added first, "res" and "res/" count as the same entry.
    std::string p = withSlash(path);
    auto found = _searchPathIndex.find(p);
    if (found != _searchPathIndex.end()) {
        if (!front) return;  // the earlier copy is found first anyway
        // splice moves the node without invalidating its iterator, so the index entry stays right.
        _searchPaths.splice(_searchPaths.begin(), _searchPaths, found->second);
    } else {
        auto it = front ? _searchPaths.insert(_searchPaths.begin(), p) : _searchPaths.insert(_searchPaths.end(), p);
        // p is moved only now, after the list has taken its copy.
        _searchPathIndex.emplace(std::move(p), it);
    }
    _searchPathListStale = true;
}

std::string FileUtils::fullPathForFilename(const std::string& filename) const {
    if (filename.empty()) return "";
    // An absolute name comes back unchecked, which is why isFileExist() tests the result again.
    if (filename[0] == '/') return filename;
    for (const auto& dir : _searchPaths) {
        std::string candidate = dir + filename;
        if (isRegularOrAny(candidate)) return candidate;
    }
    return "";
}

bool FileUtils::isFileExist(const std::string& filename) const {
    std::string full = fullPathForFilename(filename);
    return !full.empty() && isRegularOrAny(full);
}

bool FileUtils::isDirectoryExist(const std::string& path) const {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
// The file's bytes through the search paths, into either kind of byte vector.
template <class Bytes>
Bytes readWhole(const std::string& full) {
    Bytes data;
    // A missing, an unreadable and an empty file all give empty data; the caller can't tell them
    // apart here.
    if (full.empty()) return data;
    FILE* f = fopen(full.c_str(), "rb");
    if (!f) return data;
    // A regular file in one read of the size it has; what follows (a file that grew, a
    // pipe) in chunks.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        data.resize(static_cast<size_t>(st.st_size));
        // Shrinks to what was really read, in case the file got shorter after fstat.
        data.resize(fread(data.data(), 1, data.size(), f));
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    fclose(f);
    return data;
}
}  // namespace

std::vector<uint8_t> FileUtils::getDataFromFile(const std::string& filename) const {
    return readWhole<std::vector<uint8_t>>(fullPathForFilename(filename));
}

ByteBuffer FileUtils::getBytesFromFile(const std::string& filename) const {
    return readWhole<ByteBuffer>(fullPathForFilename(filename));
}

std::string FileUtils::getStringFromFile(const std::string& filename) const {
    std::vector<uint8_t> data = getDataFromFile(filename);
    return std::string(data.begin(), data.end());
}

bool FileUtils::writeDataToFile(const std::vector<uint8_t>& data, const std::string& path) const {
    // The temporary file sits beside the target, so rename can replace it in one step: a reader
    // sees the old contents or the new, not half of them.
    std::string temp = path + ".tmp";
    FILE* f = fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
    // The call stands left of "&& ok" so that it runs even after an earlier failure; fclose below
    // must happen in any case. fsync comes before the rename, so the new name does not reach the
    // disk ahead of its data.
    ok = (fflush(f) == 0) && ok;
    ok = (fsync(fileno(f)) == 0) && ok;
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        remove(temp.c_str());
        return false;
    }
    return true;
}

bool FileUtils::removeFile(const std::string& path) const { return remove(path.c_str()) == 0; }

bool FileUtils::createDirectory(const std::string& path) {
    // The process mask applies: a directory others may write lets them plant files.
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

bool FileUtils::createDirectories(const std::string& path) {
    if (path.empty()) return false;
    // Starts at 1 to pass over a leading slash: "/a/b/c" makes "/a", then "/a/b", and the last
    // call makes the whole path. Results on the way are ignored, since a missing parent makes that
    // last call fail.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
        createDirectory(path.substr(0, pos));
    return createDirectory(path);
}

bool FileUtils::removeDirectory(const std::string& path) {
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    auto removeOne = [](const char* name, const struct stat*, int, struct FTW*) {
        return ::remove(name) == 0 ? 0 : -1;
    };
    // FTW_DEPTH visits a directory after its contents, so it is empty when removed. FTW_PHYS
    // removes a link itself and leaves its target alone. The first failed removal ends the walk,
    // and the lstat below decides the result.
    nftw(path.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
    return lstat(path.c_str(), &st) != 0;
}

}  // namespace engine
