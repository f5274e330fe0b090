// File access for the engine: the writable directory, the search-path list (front
// insertion wins), full paths through it, whole-file reads and simple writes.
// The search paths and writable path belong to the main thread; reads of a resolved
// path are safe from any thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {

// Default-initialises what a resize adds, which leaves bytes as they are (given values are
// still copied): a buffer that a read is about to fill is not cleared first.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) ::new (static_cast<void*>(p)) U;
        else ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Bytes of a whole-file read, not zero-filled before it.
using ByteBuffer = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

class FileUtils {
public:
    static FileUtils* getInstance();

    // Directory for files the app writes, ending with "/".
    const std::string& getWritablePath() const { return _writablePath; }
    void setWritablePath(const std::string& path);

    // Each directory once, in lookup order.
    const std::vector<std::string>& getSearchPaths() const;
    void setSearchPaths(const std::vector<std::string>& paths);
    // Adds a directory (a "/" is appended when missing); `front` puts it first. A directory
    // already in the list moves to the front, or stays where it is when added at the back:
    // lookups find the same files, and the list never grows by repeats. Constant time.
    void addSearchPath(const std::string& path, bool front = false);

    // Absolute names are returned unchanged; otherwise the first search path that holds
    // the file wins. "" when nothing is found.
    std::string fullPathForFilename(const std::string& filename) const;
    bool isFileExist(const std::string& filename) const;
    bool isDirectoryExist(const std::string& path) const;

    // Whole file by name or path (through the search paths); empty when unreadable.
    std::vector<uint8_t> getDataFromFile(const std::string& filename) const;
    // The same into a buffer that is not zero-filled before the read: for large files.
    ByteBuffer getBytesFromFile(const std::string& filename) const;
    std::string getStringFromFile(const std::string& filename) const;

    // Writes through a temporary file beside `path`, then renames: never a half file.
    bool writeDataToFile(const std::vector<uint8_t>& data, const std::string& path) const;
    bool removeFile(const std::string& path) const;
    // Creates the last component with mode 0777 less the process mask; true when it was
    // created or already exists.
    static bool createDirectory(const std::string& path);
    // Creates every missing component.
    static bool createDirectories(const std::string& path);
    // Removes a directory and everything below it, following no symbolic link; true when
    // nothing is left at `path`.
    static bool removeDirectory(const std::string& path);

private:
    std::string _writablePath;
    std::list<std::string> _searchPaths;
    std::unordered_map<std::string, std::list<std::string>::iterator> _searchPathIndex;
    mutable std::vector<std::string> _searchPathList;  // _searchPaths as a vector, rebuilt when stale
    mutable bool _searchPathListStale = false;
};

}  // namespace engine
