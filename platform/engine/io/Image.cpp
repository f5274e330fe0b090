// PNG decoding through libpng's simplified API, from memory of a known length (libpng
// reads the bytes as it decodes). Any thread, one image at a time.
#include "engine/io/Image.h"

#include <png.h>

#include <cstring>

namespace engine {

namespace {
// No device takes a texture with a longer side. A few hundred bytes of PNG can declare
// a far larger image: such a header is refused before any pixel memory is taken.
constexpr png_uint_32 kMaxSide = 8192;
}  // namespace

bool Image::initWithImageData(const uint8_t* data, size_t length) {
    if (!data || length < 8) return false;
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, length)) return false;
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(static_cast<size_t>(image.width) * image.height * 4);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    _width = static_cast<int>(image.width);
    _height = static_cast<int>(image.height);
    _pixels.swap(pixels);
    return true;
}

}  // namespace engine
