// PNG decoding through libpng's simplified API. Any thread, one image at a time.
#include "engine/io/Image.h"

#include <png.h>

#include <cstring>

namespace engine {

bool Image::initWithImageData(const uint8_t* data, size_t length) {
    if (!data || length < 8) return false;
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, length)) return false;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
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
