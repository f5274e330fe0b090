// Reads ZIP archives from a file or from memory through minizip. The steps are exposed
// one by one (first, info, open, read, close, next) so callers can report each failure;
// readEntry/forEachEntry cover the common cases. One reader per thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class ZipReader {
public:
    struct EntryInfo {
        std::string name;
        uint64_t uncompressedSize = 0;
        bool isDirectory = false;
    };

    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Null when the archive cannot be opened.
    static std::unique_ptr<ZipReader> openFile(const std::string& path);
    // The reader keeps its own copy of the bytes.
    static std::unique_ptr<ZipReader> openMemory(const uint8_t* data, size_t length);

    // Number of entries; false when the global information cannot be read.
    bool entryCount(uint64_t& count);
    bool goToFirst();
    bool goToNext();  // false at the end or on failure
    enum class Step { Next, End, Failed };
    Step next();      // tells the end of the archive from a failure
    bool goTo(const std::string& name);
    // Name (cut to `maxName` characters) and sizes of the current entry.
    bool currentInfo(EntryInfo& info, size_t maxName = 65535);
    bool openCurrent();
    // Bytes read into `buffer` (0 at the end); negative on a read error.
    int readCurrent(void* buffer, unsigned int size);
    void closeCurrent();

    // Whole entry by name; false when absent or unreadable.
    bool readEntry(const std::string& name, std::vector<uint8_t>& out);
    // Every entry in archive order; stops and returns false when `visit` returns false
    // or an entry cannot be read.
    bool forEachEntry(const std::function<bool(const EntryInfo&, std::vector<uint8_t>&)>& visit);

    struct Memory;  // backing bytes of a memory archive (minizip's I/O table reads them)

private:
    ZipReader() = default;
    void* _zip = nullptr;               // unzFile
    std::unique_ptr<Memory> _memory;    // backing bytes of a memory archive
    bool _entryOpen = false;
};

}  // namespace engine
