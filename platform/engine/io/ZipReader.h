// Reads ZIP archives from a file or from memory through minizip. The steps are exposed
// one by one (first, info, open, read, close, next) so callers can report each failure;
// extractTo streams every entry to a sink (extractParallel with several threads), and
// readEntry/forEachEntry cover the common cases. Every entry read whole is checked against
// its CRC. One reader per thread at a time.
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
        uint64_t uncompressedSize = 0;  // as declared by the archive: not to be trusted
        uint64_t compressedSize = 0;
        bool isDirectory = false;
    };

    // Receives the entries of extractTo in archive order. A sink that returns false stops
    // the extraction; it logs its own reason.
    class Sink {
    public:
        virtual ~Sink() = default;
        // An entry whose name ends with "/".
        virtual bool directory(const EntryInfo& info) = 0;
        // A file entry: begin, its data in chunks, then end once the data was read whole
        // and matched its CRC. After a failure, end is not called.
        virtual bool begin(const EntryInfo& info) = 0;
        virtual bool data(const uint8_t* bytes, size_t length) = 0;
        virtual bool end() = 0;
        // A stored entry of a memory archive that lies whole inside the archive and
        // matches its CRC: its bytes where they lie (valid while the reader lives), in
        // place of begin, data and end. By default it goes through those, in one chunk.
        virtual bool whole(const EntryInfo& info, const uint8_t* bytes, size_t length) {
            return begin(info) && data(bytes, length) && end();
        }
    };

    // Where the lines of one step go: the engine's log, or an entry's share of extractParallel.
    using LogLine = std::function<void(const std::string&)>;
    static void logToEngine(const std::string& line);

    // Receives the entries of extractParallel. directory() and prepare() see every entry in
    // archive order on the calling thread; then the data of the file entries goes through
    // begin, data and end on up to `threads` workers at once, each worker (0 to threads - 1)
    // one entry at a time. A sink that returns false fails the entry; its reason goes to `log`.
    class ParallelSink {
    public:
        virtual ~ParallelSink() = default;
        virtual bool directory(const EntryInfo& info, const LogLine& log) = 0;
        // A file entry, before any data of the archive is read.
        virtual bool prepare(const EntryInfo& info, const LogLine& log) = 0;
        virtual bool begin(unsigned worker, size_t entry, const EntryInfo& info, const LogLine& log) = 0;
        virtual bool data(unsigned worker, const uint8_t* bytes, size_t length, const LogLine& log) = 0;
        // The entry was read whole and matched its CRC. Not called after a failure.
        virtual bool end(unsigned worker, size_t entry, const LogLine& log) = 0;
    };

    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Null when the archive cannot be opened.
    static std::unique_ptr<ZipReader> openFile(const std::string& path);
    // The reader keeps its own copy of the bytes.
    static std::unique_ptr<ZipReader> openMemory(const uint8_t* data, size_t length);
    // The reader reads the caller's bytes where they are; they must outlive it.
    static std::unique_ptr<ZipReader> openMemoryInPlace(const uint8_t* data, size_t length);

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
    // False when the entry was read to its end and its data fails the CRC.
    bool closeCurrent();

    // The most bytes an entry can really unpack to, whatever its header declares: the
    // archive holds at most its own size of compressed data, and deflate expands at most
    // about 1032 times.
    uint64_t plausibleSize(const EntryInfo& info) const;

    // Streams every entry to `sink`, in archive order, in chunks of `chunk` bytes; names
    // are cut to `maxName` characters. False on the first failure (logged) or refusal.
    bool extractTo(Sink& sink, size_t maxName = 65535, unsigned int chunk = 8192);
    // extractTo with the data of the file entries inflated and written on up to `threads`
    // threads, each reading the archive through its own reader (a memory archive uses one
    // thread). The result and the log lines are those of a one-thread extraction, in its
    // order: the lines of an entry are held until every entry before it is done, and none
    // after the first failure come out; entries past it may have been handed over already.
    // `entry` counts every entry, directories included.
    bool extractParallel(ParallelSink& sink, unsigned threads, size_t maxName = 65535, unsigned int chunk = 8192);
    // Whole entry by name; false when absent or unreadable.
    bool readEntry(const std::string& name, std::vector<uint8_t>& out);
    // Every entry in archive order; stops and returns false when `visit` returns false
    // or an entry cannot be read.
    bool forEachEntry(const std::function<bool(const EntryInfo&, std::vector<uint8_t>&)>& visit);

    struct Memory;  // backing bytes of a memory archive (minizip's I/O table reads them)

private:
    ZipReader() = default;
    static std::unique_ptr<ZipReader> openMemoryBytes(std::unique_ptr<Memory> memory, uint64_t archiveSize);
    // Streams the current file entry to `sink` (begin, data, end), logging a failure to `log`.
    bool extractCurrent(Sink& sink, const EntryInfo& info, std::vector<uint8_t>& buffer, const LogLine& log);
    // The current entry's bytes in a memory archive when streaming it would give exactly
    // them and pass its CRC: stored, not encrypted, sizes alike, whole inside the archive.
    // Null otherwise.
    const uint8_t* storedInPlace(const EntryInfo& info);
    void* _zip = nullptr;               // unzFile
    std::string _path;                  // of a file archive; "" for memory
    std::unique_ptr<Memory> _memory;    // backing bytes of a memory archive
    uint64_t _archiveSize = 0;          // bytes of the whole archive
    bool _entryOpen = false;
};

}  // namespace engine
