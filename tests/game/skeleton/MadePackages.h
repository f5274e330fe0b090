// Lying input for the skeleton loader: PNG files cut short on purpose, and ZIP entries
// that declare another size than they hold. Test thread only.
#pragma once

#include <cstdint>
#include <string>

namespace animation_test {

// A PNG header for w x h RGBA pixels, then an IDAT chunk that declares `idatLength` bytes
// but holds only the start of a deflate stream; every zero byte after its end decodes as
// one more zero pixel byte, so a reader allowed past the end keeps on reading.
std::string truncatedPng(uint32_t width, uint32_t height, uint32_t idatLength);
// Rewrites the uncompressed size that the local and central headers of `entry` declare.
void declareEntrySize(const std::string& zipPath, const std::string& entry, uint32_t size);

}  // namespace animation_test
