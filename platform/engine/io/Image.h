// A decoded image: RGBA8 pixels and size, decoded from PNG bytes with libpng. Decoding
// touches only the object itself, so it may run on a worker thread; the object is then
// handed to the main thread. Reference counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {

class Image : public Ref {
public:
    Image() = default;
    // Decodes the `length` bytes at `data`, all of which must be readable. False when they
    // are not a PNG image this decoder reads, or one with a side longer than 8192 pixels.
    bool initWithImageData(const uint8_t* data, size_t length);

    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    const std::vector<uint8_t>& getData() const { return _pixels; }  // RGBA, row-major

private:
    int _width = 0;
    int _height = 0;
    std::vector<uint8_t> _pixels;
};

}  // namespace engine
