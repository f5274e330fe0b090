// ZIP reading through minizip; memory archives use a minizip I/O table over bytes, their
// own copy or the caller's. Stored entries of memory archives are handed over where they
// lie. A reader is used by one thread at a time.
#include "engine/io/ZipReader.h"

#include <isa-l/crc.h>
#include <minizip/unzip.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "engine/base/Log.h"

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
        if (info.isDirectory ? !sink.directory(info) : !extractCurrent(sink, info, buffer)) return false;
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

bool ZipReader::extractCurrent(Sink& sink, const EntryInfo& info, std::vector<uint8_t>& buffer) {
    if (const uint8_t* bytes = storedInPlace(info)) return sink.whole(info, bytes, static_cast<size_t>(info.uncompressedSize));
    if (!sink.begin(info)) return false;
    if (!openCurrent()) {
        log("can not open file %s", info.name.c_str());
        return false;
    }
    uint64_t read = 0;
    for (;;) {
        int n = readCurrent(buffer.data(), static_cast<unsigned int>(buffer.size()));
        if (n < 0) {
            log("can not read zip file %s, error code is %d", info.name.c_str(), n);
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
        log("zip entry %s fails its CRC check", info.name.c_str());
        return false;
    }
    return sink.end();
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
    return extractCurrent(sink, info, buffer) && found;
}

bool ZipReader::forEachEntry(
    const std::function<bool(const EntryInfo&, std::vector<uint8_t>&)>& visit) {
    uint64_t count = 0;
    if (!entryCount(count)) return false;
    CollectSink sink(*this, visit);
    return extractTo(sink, 65535, 16384);
}

}  // namespace engine
