// ZIP reading through minizip; memory archives use a minizip I/O table over a byte vector.
// A reader is used by one thread at a time.
#include "engine/io/ZipReader.h"

#include <minizip/unzip.h>

#include <cstring>

namespace engine {

struct ZipReader::Memory {
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
};

namespace {
voidpf memOpen(voidpf opaque, const void*, int) { return opaque; }
uLong memRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* m = static_cast<ZipReader::Memory*>(stream);
    uint64_t left = m->bytes.size() > m->position ? m->bytes.size() - m->position : 0;
    uLong n = static_cast<uLong>(size < left ? size : left);
    memcpy(buf, m->bytes.data() + m->position, n);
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
        case ZLIB_FILEFUNC_SEEK_END: base = m->bytes.size(); break;
        default: return -1;
    }
    if (base + offset > m->bytes.size()) return -1;
    m->position = base + offset;
    return 0;
}
int memClose(voidpf, voidpf) { return 0; }
int memError(voidpf, voidpf) { return 0; }
}  // namespace

ZipReader::~ZipReader() {
    if (_zip) {
        if (_entryOpen) unzCloseCurrentFile(_zip);
        unzClose(_zip);
    }
}

std::unique_ptr<ZipReader> ZipReader::openFile(const std::string& path) {
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) return nullptr;
    std::unique_ptr<ZipReader> reader(new ZipReader());
    reader->_zip = zip;
    return reader;
}

std::unique_ptr<ZipReader> ZipReader::openMemory(const uint8_t* data, size_t length) {
    std::unique_ptr<ZipReader> reader(new ZipReader());
    reader->_memory.reset(new Memory());
    reader->_memory->bytes.assign(data, data + length);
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

void ZipReader::closeCurrent() {
    if (_entryOpen) unzCloseCurrentFile(_zip);
    _entryOpen = false;
}

namespace {
bool readOpenEntry(ZipReader& reader, uint64_t expected, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(static_cast<size_t>(expected));
    uint8_t chunk[16384];
    for (;;) {
        int n = reader.readCurrent(chunk, sizeof chunk);
        if (n < 0) return false;
        if (n == 0) return true;
        out.insert(out.end(), chunk, chunk + n);
    }
}
}  // namespace

bool ZipReader::readEntry(const std::string& name, std::vector<uint8_t>& out) {
    EntryInfo info;
    if (!goTo(name) || !currentInfo(info) || !openCurrent()) return false;
    bool ok = readOpenEntry(*this, info.uncompressedSize, out);
    closeCurrent();
    return ok;
}

bool ZipReader::forEachEntry(
    const std::function<bool(const EntryInfo&, std::vector<uint8_t>&)>& visit) {
    uint64_t count = 0;
    if (!entryCount(count)) return false;
    if (count == 0) return true;
    if (!goToFirst()) return false;
    std::vector<uint8_t> bytes;
    do {
        EntryInfo info;
        if (!currentInfo(info)) return false;
        bytes.clear();
        if (!info.isDirectory) {
            if (!openCurrent()) return false;
            bool ok = readOpenEntry(*this, info.uncompressedSize, bytes);
            closeCurrent();
            if (!ok) return false;
        }
        if (!visit(info, bytes)) return false;
    } while (goToNext());
    return true;
}

}  // namespace engine
