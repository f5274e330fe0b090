// PNG encoding of generated page images. Stateless; any thread.
#include "PngEncoder.h"

#include <png.h>

namespace skelgen {

std::vector<uint8_t> encodePng(int width, int height, const std::vector<uint8_t>& rgba) {
    // libpng gets only a pointer, so a buffer that is too short would be read past its end.
    // Widening before the multiplication keeps large sizes from overflowing int.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        return {};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // The first call only measures.
    png_alloc_size_t size = 0;
    // A row stride of 0 means tightly packed rows, which the size check above ensures.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
    // The second call sets size to the bytes it really wrote.
    out.resize(size);
    return out;
}

}  // namespace skelgen
