// Lying input for the skeleton loader. Test thread only.
#include "MadePackages.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "support/TestSupport.h"

namespace animation_test {

namespace {

// Builds broken input files: one function assembles a PNG from hand-made chunks and leaves it
// unfinished, the other patches size fields in an existing ZIP and writes it back. The big-endian
// helper serves the PNG side, as that format stores numbers high byte first; the little-endian
// ones serve the ZIP headers. A missing entry throws before the ZIP is written.
std::string bigEndian(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The length counts the data alone, while the CRC also covers the four type letters.
std::string chunk(const char* type, const std::string& data) {
    std::string body = std::string(type, 4) + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return bigEndian(static_cast<uint32_t>(data.size())) + body + bigEndian(static_cast<uint32_t>(crc));
}

uint32_t le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

uint16_t le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

void putLe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

}  // namespace

std::string truncatedPng(uint32_t width, uint32_t height, uint32_t idatLength) {
    // Huffman-only deflate of zeros codes the zero byte as the single bit 0: a stream cut
    // inside its first block goes on decoding zeros from whatever zero bytes follow.
    std::vector<uint8_t> zeros(1 << 16, 0), packed(1 << 16);
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_HUFFMAN_ONLY) != Z_OK) throw std::runtime_error("deflateInit2");
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FINISH);
    deflateEnd(&z);
    const std::string start(reinterpret_cast<const char*>(packed.data()), 64);

    // The count 5 is needed because the literal holds zero bytes, which would otherwise end the
    // string early.
    std::string header = bigEndian(width) + bigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    // chunk() cannot write the IDAT part: its length is a lie, and the text stops after 64 data
    // bytes with no CRC.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + bigEndian(idatLength) + "IDAT" + start;
}

void declareEntrySize(const std::string& zipPath, const std::string& entry, uint32_t size) {
    std::string zip = testing_support::readFile(zipPath);
    bool found = false;
    for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
        const uint16_t nameLength = le16(zip, at + 28);
        // The name starts at byte 46 of the central header; comparing nameLength bytes with the
        // whole of `entry` rejects names that merely begin with it.
        if (zip.compare(at + 46, nameLength, entry) != 0) continue;
        const size_t local = le32(zip, at + 42);
        if (zip.compare(local, 4, "PK\x03\x04") != 0) throw std::runtime_error("no local header for " + entry);
        putLe32(zip, at + 24, size);
        // The local header gets the same size, so that readers of either header are told the same.
        putLe32(zip, local + 22, size);
        found = true;
    }
    if (!found) throw std::runtime_error("no entry " + entry + " in " + zipPath);
    testing_support::writeFile(zipPath, zip);
}

}  // namespace animation_test
