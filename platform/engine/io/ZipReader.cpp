// ZIP reading through minizip; memory archives use a minizip I/O table over bytes, their
// own copy or the caller's. Stored entries of memory archives are handed over where they
// lie. A reader is used by one thread at a time; extractParallel gives each of its workers
// a reader of its own and joins them before it returns.
#include "engine/io/ZipReader.h"

#include <isa-l/crc.h>
#include <minizip/unzip.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <new>
#include <stdexcept>

#include "engine/base/Log.h"
#include "engine/base/Worker.h"

namespace engine {

struct ZipReader::Memory {
    std::vector<uint8_t> owned;  // the bytes, when the reader keeps its own copy
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
};

namespace {
voidpf memOpen(voidpf opaque, const void*, int) { return opaque; }
uLong memRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* m = static_cast<ZipReader::Memory*>(stream);
    uint64_t left = m->size > m->position ? m->size - m->position : 0;
    uLong n = static_cast<uLong>(size < left ? size : left);
    if (n > 0) memcpy(buf, m->data + m->position, n);
    m->position += n;
    return n;
}
uLong memWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T memTell(voidpf, voidpf stream) { return static_cast<ZipReader::Memory*>(stream)->position; }
long memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* m = static_cast<ZipReader::Memory*>(stream);
    uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = m->position; break;
        case ZLIB_FILEFUNC_SEEK_END: base = m->size; break;
        default: return -1;
    }
    if (base + offset > m->size) return -1;
    m->position = base + offset;
    return 0;
}
int memClose(voidpf, voidpf) { return 0; }

// ISA-L's vector CRC returns with the upper halves of the vector registers dirty, which
// slows every later SSE instruction of the thread (by a tenth for a JSON parse that
// follows): they are cleared after it, where the processor has them.
#if defined(__x86_64__)
__attribute__((target("avx"))) void zeroUpperHalves() { __builtin_ia32_vzeroupper(); }
#endif
void clearUpperVectorState() {
#if defined(__x86_64__)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) zeroUpperHalves();
#endif
}
int memError(voidpf, voidpf) { return 0; }
}  // namespace

ZipReader::~ZipReader() {
    if (_zip) {
        if (_entryOpen) unzCloseCurrentFile(_zip);
        unzClose(_zip);
    }
}

namespace {
// minizip searches for the end record after offset 0 only, so it can not open an archive
// that is nothing but that record (one without entries). Such an archive is read from
// memory behind one padding byte, which minizip skips like any data before an archive.
const char kEndRecord[] = "PK\x05\x06";
bool startsWithEndRecord(const uint8_t* data, size_t length) {
    return length >= 22 && memcmp(data, kEndRecord, 4) == 0;
}
}  // namespace

std::unique_ptr<ZipReader> ZipReader::openFile(const std::string& path) {
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) {
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) return nullptr;
        uint8_t bytes[65536 + 22];  // the end record and the longest comment it may carry
        size_t n = fread(bytes, 1, sizeof bytes, f);
        bool whole = n < sizeof bytes;
        fclose(f);
        if (!whole || !startsWithEndRecord(bytes, n)) return nullptr;
        return openMemory(bytes, n);
    }
    std::unique_ptr<ZipReader> reader(new ZipReader());
    reader->_zip = zip;
    reader->_path = path;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) reader->_archiveSize = static_cast<uint64_t>(st.st_size);
    return reader;
}

std::unique_ptr<ZipReader> ZipReader::openMemory(const uint8_t* data, size_t length) {
    auto memory = std::make_unique<Memory>();
    if (startsWithEndRecord(data, length)) memory->owned.push_back(0);
    if (length > 0) memory->owned.insert(memory->owned.end(), data, data + length);
    memory->data = memory->owned.data();
    memory->size = memory->owned.size();
    return openMemoryBytes(std::move(memory), length);
}

std::unique_ptr<ZipReader> ZipReader::openMemoryInPlace(const uint8_t* data, size_t length) {
    // An archive that starts with its end record needs the padding byte: that one is copied.
    if (startsWithEndRecord(data, length)) return openMemory(data, length);
    auto memory = std::make_unique<Memory>();
    memory->data = data;
    memory->size = length;
    return openMemoryBytes(std::move(memory), length);
}

std::unique_ptr<ZipReader> ZipReader::openMemoryBytes(std::unique_ptr<Memory> memory, uint64_t archiveSize) {
    std::unique_ptr<ZipReader> reader(new ZipReader());
    reader->_memory = std::move(memory);
    reader->_archiveSize = archiveSize;
    zlib_filefunc64_def funcs;
    funcs.zopen64_file = memOpen;
    funcs.zread_file = memRead;
    funcs.zwrite_file = memWrite;
    funcs.ztell64_file = memTell;
    funcs.zseek64_file = memSeek;
    funcs.zclose_file = memClose;
    funcs.zerror_file = memError;
    funcs.opaque = reader->_memory.get();
    reader->_zip = unzOpen2_64("memory", &funcs);
    if (!reader->_zip) return nullptr;
    return reader;
}

bool ZipReader::entryCount(uint64_t& count) {
    unz_global_info64 info;
    if (unzGetGlobalInfo64(_zip, &info) != UNZ_OK) return false;
    count = info.number_entry;
    return true;
}

bool ZipReader::goToFirst() { return unzGoToFirstFile(_zip) == UNZ_OK; }
bool ZipReader::goToNext() { return unzGoToNextFile(_zip) == UNZ_OK; }
ZipReader::Step ZipReader::next() {
    int rc = unzGoToNextFile(_zip);
    return rc == UNZ_OK ? Step::Next : rc == UNZ_END_OF_LIST_OF_FILE ? Step::End : Step::Failed;
}

bool ZipReader::goTo(const std::string& name) { return unzLocateFile(_zip, name.c_str(), 1) == UNZ_OK; }

bool ZipReader::currentInfo(EntryInfo& info, size_t maxName) {
    unz_file_info64 fileInfo;
    std::vector<char> name(maxName + 1, '\0');
    if (unzGetCurrentFileInfo64(_zip, &fileInfo, name.data(), static_cast<uLong>(maxName + 1),
                                nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    info.name.assign(name.data(), strnlen(name.data(), maxName));
    info.uncompressedSize = fileInfo.uncompressed_size;
    info.compressedSize = fileInfo.compressed_size;
    info.isDirectory = !info.name.empty() && info.name.back() == '/';
    return true;
}

bool ZipReader::openCurrent() {
    if (unzOpenCurrentFile(_zip) != UNZ_OK) return false;
    _entryOpen = true;
    return true;
}

int ZipReader::readCurrent(void* buffer, unsigned int size) {
    return unzReadCurrentFile(_zip, buffer, size);
}

bool ZipReader::closeCurrent() {
    if (!_entryOpen) return true;
    _entryOpen = false;
    return unzCloseCurrentFile(_zip) != UNZ_CRCERROR;
}

uint64_t ZipReader::plausibleSize(const EntryInfo& info) const {
    const uint64_t kDeflateRatio = 1032;
    uint64_t compressed = std::min(info.compressedSize, _archiveSize);
    return compressed * kDeflateRatio + 1024;
}

void ZipReader::logToEngine(const std::string& line) { log("%s", line.c_str()); }

bool ZipReader::extractTo(Sink& sink, size_t maxName, unsigned int chunk) {
    uint64_t count = 0;
    if (entryCount(count) && count == 0) return true;  // minizip finds no first entry to go to
    if (unzGoToFirstFile(_zip) != UNZ_OK) {
        log("can not read file info");
        return false;
    }
    std::vector<uint8_t> buffer(chunk > 0 ? chunk : 1);
    for (;;) {
        EntryInfo info;
        if (!currentInfo(info, maxName)) {
            log("can not read file info");
            return false;
        }
        if (info.isDirectory ? !sink.directory(info) : !extractCurrent(sink, info, buffer, logToEngine)) return false;
        Step step = next();
        if (step == Step::End) return true;
        if (step == Step::Failed) {
            log("can not read next file");
            return false;
        }
    }
}

const uint8_t* ZipReader::storedInPlace(const EntryInfo& info) {
    if (!_memory) return nullptr;
    unz_file_info64 file;
    if (unzGetCurrentFileInfo64(_zip, &file, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return nullptr;
    const bool encrypted = (file.flag & 1) != 0;
    if (file.compression_method != 0 || encrypted || file.compressed_size != file.uncompressed_size ||
        file.uncompressed_size != info.uncompressedSize)
        return nullptr;
    // Opening checks the local header against the central one, as streaming would.
    if (!openCurrent()) return nullptr;
    const uint64_t at = unzGetCurrentFileZStreamPos64(_zip);
    closeCurrent();
    const uint64_t size = file.uncompressed_size;
    if (at > _memory->size || size > _memory->size - at) return nullptr;
    const uint8_t* bytes = _memory->data + at;
    // An entry that fails its CRC is streamed, which reports it. ISA-L's CRC-32 is zlib's,
    // several times faster.
    const bool sound = crc32_gzip_refl(0, bytes, size) == file.crc;
    clearUpperVectorState();
    if (!sound) return nullptr;
    return bytes;
}

bool ZipReader::extractCurrent(Sink& sink, const EntryInfo& info, std::vector<uint8_t>& buffer, const LogLine& lines) {
    if (const uint8_t* bytes = storedInPlace(info)) return sink.whole(info, bytes, static_cast<size_t>(info.uncompressedSize));
    if (!sink.begin(info)) return false;
    if (!openCurrent()) {
        lines("can not open file " + info.name);
        return false;
    }
    uint64_t read = 0;
    for (;;) {
        int n = readCurrent(buffer.data(), static_cast<unsigned int>(buffer.size()));
        if (n < 0) {
            lines("can not read zip file " + info.name + ", error code is " + std::to_string(n));
            closeCurrent();
            return false;
        }
        if (n == 0) break;
        read += static_cast<uint64_t>(n);
        if (!sink.data(buffer.data(), static_cast<size_t>(n))) {
            closeCurrent();
            return false;
        }
    }
    // minizip checks the CRC only of an entry that reached its declared size.
    if (!closeCurrent() || read != info.uncompressedSize) {
        lines("zip entry " + info.name + " fails its CRC check");
        return false;
    }
    return sink.end();
}

namespace {
// One entry of extractParallel, with its lines in the order one thread would log them.
struct ParallelEntry {
    ZipReader::EntryInfo info;
    unz64_file_pos position{};
    std::vector<std::string> lines;
    std::string after;  // the line of a failed move to the next entry
    bool failed = false;
};

// One worker's view of a ParallelSink, as the Sink that extractCurrent feeds.
class WorkerSink : public ZipReader::Sink {
public:
    WorkerSink(ZipReader::ParallelSink& sink, unsigned worker) : _sink(sink), _worker(worker) {}
    void setEntry(size_t entry, const ZipReader::LogLine& lines) {
        _entry = entry;
        _lines = &lines;
    }
    bool directory(const ZipReader::EntryInfo&) override { return false; }  // directories are not read
    bool begin(const ZipReader::EntryInfo& info) override { return _sink.begin(_worker, _entry, info, *_lines); }
    bool data(const uint8_t* bytes, size_t length) override { return _sink.data(_worker, bytes, length, *_lines); }
    bool end() override { return _sink.end(_worker, _entry, *_lines); }

private:
    ZipReader::ParallelSink& _sink;
    const unsigned _worker;
    size_t _entry = 0;
    const ZipReader::LogLine* _lines = nullptr;
};
}  // namespace

bool ZipReader::extractParallel(ParallelSink& sink, unsigned threads, size_t maxName, unsigned int chunk) {
    uint64_t count = 0;
    if (entryCount(count) && count == 0) return true;  // minizip finds no first entry to go to
    if (unzGoToFirstFile(_zip) != UNZ_OK) {
        log("can not read file info");
        return false;
    }
    // Every entry's name, and its directories, in archive order; the walk stops where a
    // one-thread extraction would.
    std::deque<ParallelEntry> entries;  // stays in place as it grows: the loggers point into it
    std::vector<size_t> files;          // entries whose data is to be read, in order
    for (;;) {
        entries.emplace_back();
        ParallelEntry& entry = entries.back();
        const LogLine lines = [&entry](const std::string& line) { entry.lines.push_back(line); };
        if (!currentInfo(entry.info, maxName)) {
            entry.lines.push_back("can not read file info");
            entry.failed = true;
            break;
        }
        if (entry.info.isDirectory) {
            entry.failed = !sink.directory(entry.info, lines);
        } else {
            entry.failed = !sink.prepare(entry.info, lines);
            if (!entry.failed && unzGetFilePos64(_zip, &entry.position) != UNZ_OK) {
                entry.lines.push_back("can not open file " + entry.info.name);
                entry.failed = true;
            }
            if (!entry.failed) files.push_back(entries.size() - 1);
        }
        if (entry.failed) break;
        Step step = next();
        if (step == Step::End) break;
        if (step == Step::Failed) {
            entry.after = "can not read next file";
            break;
        }
    }

    // The data, entries taken in order by whichever worker is free. Past a failure no entry
    // is started: its lines would not be logged.
    std::atomic<size_t> nextFile{0};
    std::atomic<size_t> firstFailure{entries.size()};
    auto work = [&](ZipReader& reader, unsigned worker) {
        WorkerSink adapter(sink, worker);
        std::vector<uint8_t> buffer(chunk > 0 ? chunk : 1);
        for (size_t k; (k = nextFile.fetch_add(1)) < files.size();) {
            const size_t index = files[k];
            if (index > firstFailure.load()) break;
            ParallelEntry& entry = entries[index];
            const LogLine lines = [&entry](const std::string& line) { entry.lines.push_back(line); };
            adapter.setEntry(index, lines);
            bool ok = unzGoToFilePos64(reader._zip, &entry.position) == UNZ_OK;
            if (!ok) entry.lines.push_back("can not open file " + entry.info.name);
            ok = ok && reader.extractCurrent(adapter, entry.info, buffer, lines);
            if (ok) continue;
            entry.failed = true;
            for (size_t seen = firstFailure.load(); index < seen && !firstFailure.compare_exchange_weak(seen, index);) {
            }
        }
    };
    const size_t wanted = _path.empty() ? 1 : std::min<size_t>(std::max(threads, 1u), files.size());
    std::vector<std::unique_ptr<ZipReader>> readers;
    engine::Worker workers("unpack", static_cast<unsigned>(wanted > 1 ? wanted - 1 : 1));
    for (size_t i = 1; i < wanted; ++i) {
        std::unique_ptr<ZipReader> reader = openFile(_path);
        if (!reader) break;  // the others share its entries
        ZipReader& own = *reader;
        readers.push_back(std::move(reader));
        if (!workers.post([&work, &own, i](const StopToken&) { work(own, static_cast<unsigned>(i)); })) {
            readers.pop_back();
            break;  // no thread to spare: fewer workers
        }
    }
    work(*this, 0);
    workers.finish();

    for (const ParallelEntry& entry : entries) {
        for (const std::string& line : entry.lines) logToEngine(line);
        if (entry.failed) return false;
        if (!entry.after.empty()) {
            logToEngine(entry.after);
            return false;
        }
    }
    return true;
}

namespace {
// Collects each file entry whole, reserving no more than the entry can really hold.
class CollectSink : public ZipReader::Sink {
public:
    CollectSink(const ZipReader& reader,
                const std::function<bool(const ZipReader::EntryInfo&, std::vector<uint8_t>&)>& visit)
        : _reader(reader), _visit(visit) {}
    bool directory(const ZipReader::EntryInfo& info) override {
        _bytes.clear();
        return _visit(info, _bytes);
    }
    bool begin(const ZipReader::EntryInfo& info) override {
        _info = info;
        _bytes.clear();
        return grow(
            [&] { _bytes.reserve(static_cast<size_t>(std::min(info.uncompressedSize, _reader.plausibleSize(info)))); });
    }
    bool data(const uint8_t* bytes, size_t length) override {
        return grow([&] { _bytes.insert(_bytes.end(), bytes, bytes + length); });
    }
    bool end() override { return _visit(_info, _bytes); }

private:
    template <typename F>
    bool grow(F f) {
        try {
            f();
            return true;
        } catch (const std::bad_alloc&) {
            log("zip entry %s does not fit in memory", _info.name.c_str());
            return false;
        } catch (const std::length_error&) {
            log("zip entry %s does not fit in memory", _info.name.c_str());
            return false;
        }
    }
    const ZipReader& _reader;
    const std::function<bool(const ZipReader::EntryInfo&, std::vector<uint8_t>&)> _visit;
    ZipReader::EntryInfo _info;
    std::vector<uint8_t> _bytes;
};
}  // namespace

bool ZipReader::readEntry(const std::string& name, std::vector<uint8_t>& out) {
    EntryInfo info;
    if (!goTo(name) || !currentInfo(info) || info.isDirectory) return false;
    bool found = false;
    CollectSink sink(*this, [&](const EntryInfo&, std::vector<uint8_t>& bytes) {
        out.swap(bytes);
        found = true;
        return true;
    });
    std::vector<uint8_t> buffer(16384);
    return extractCurrent(sink, info, buffer, logToEngine) && found;
}

bool ZipReader::forEachEntry(
    const std::function<bool(const EntryInfo&, std::vector<uint8_t>&)>& visit) {
    uint64_t count = 0;
    if (!entryCount(count)) return false;
    CollectSink sink(*this, visit);
    return extractTo(sink, 65535, 16384);
}

}  // namespace engine
