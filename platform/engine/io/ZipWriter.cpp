// ZIP writing through minizip. One thread.
#include "engine/io/ZipWriter.h"

#include <minizip/zip.h>

#include <algorithm>
#include <cstring>

namespace engine {

// Writes each entry in one pass: add opens it in the archive, feeds its bytes to minizip and
// closes it again, so entries never overlap. The destructor closes an archive that close() has
// not, but its result is lost there.
ZipWriter::~ZipWriter() {
    if (_zip) zipClose(_zip, nullptr);
}

std::unique_ptr<ZipWriter> ZipWriter::create(const std::string& path) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return nullptr;
    std::unique_ptr<ZipWriter> writer(new ZipWriter());
    writer->_zip = zip;
    return writer;
}

bool ZipWriter::add(const std::string& name, const uint8_t* data, size_t length, Method method) {
    zip_fileinfo info;
    memset(&info, 0, sizeof info);
    if (zipOpenNewFileInZip64(
            _zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method == Method::Stored ? 0 : Z_DEFLATED,
            method == Method::Stored ? 0 : Z_DEFAULT_COMPRESSION, length >= 0xffffffffu ? 1 : 0) != ZIP_OK)
        return false;
    bool ok = true;
    size_t offset = 0;
    // At most 1 MiB goes out per call: 2.5 MiB takes three, the last of 512 KiB. A zero length
    // skips the loop, so addDirectory may pass null.
    while (ok && offset < length) {
        unsigned int n = static_cast<unsigned int>(std::min<size_t>(length - offset, 1u << 20));
        ok = zipWriteInFileInZip(_zip, data + offset, n) == ZIP_OK;
        offset += n;
    }
    // The entry is closed even after a failed write.
    return zipCloseFileInZip(_zip) == ZIP_OK && ok;
}

bool ZipWriter::addDirectory(const std::string& name) { return add(name, nullptr, 0); }

bool ZipWriter::close() {
    if (!_zip) return false;
    int rc = zipClose(_zip, nullptr);
    // Keeps the destructor from closing the archive twice.
    _zip = nullptr;
    return rc == ZIP_OK;
}

}  // namespace engine
