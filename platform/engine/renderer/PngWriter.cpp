// PNG files from RGBA pixels. Any thread.
#include "engine/renderer/PngWriter.h"

#include <png.h>

#include <cstdio>

namespace engine {

bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba, std::string& error) {
    if (width < 1 || height < 1 || rgba.size() < static_cast<size_t>(width) * height * 4) {
        error = path + ": no picture to write";
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    std::string temporary = path + ".part";
    if (!png_image_write_to_file(&image, temporary.c_str(), 0, rgba.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        remove(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": can not write it";
        remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace engine
