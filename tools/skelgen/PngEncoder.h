// PNG encoding of generated page images, through libpng's simplified API.
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace skelgen {

// An RGBA image (4 bytes a pixel, rows top to bottom) as PNG file bytes; empty on failure.
std::vector<uint8_t> encodePng(int width, int height, const std::vector<uint8_t>& rgba);

}  // namespace skelgen
