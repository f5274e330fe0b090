// PNG files from RGBA pixels. Any thread.
#include "engine/renderer/PngWriter.h"

#include <png.h>

#include <cstdio>

namespace engine {

// Turns RGBA pixels into PNG bytes in memory, then puts them in a file by way of a ".part"
// neighbour. Encoding comes first, so a bad size or a libpng refusal touches no file. Rows are
// taken as tightly packed: a 2x3 picture needs 24 bytes, and any beyond that are ignored.
std::vector<uint8_t> encodePng(int width, int height, const std::vector<uint8_t>& rgba) {
    if (width < 1 || height < 1 || rgba.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        return {};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // The first call only measures.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba, std::string& error) {
    const std::vector<uint8_t> png = encodePng(width, height, rgba);
    if (png.empty()) {
        error = path + ": no picture to write";
        return false;
    }
    const std::string temporary = path + ".part";
    FILE* file = fopen(temporary.c_str(), "wb");
    bool written = file && fwrite(png.data(), 1, png.size(), file) == png.size();
    // Buffered bytes may reach the disk only at closing, so a failed close counts as a failed
    // write and stops the rename.
    if (file && fclose(file) != 0) written = false;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": can not write it";
        remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace engine
