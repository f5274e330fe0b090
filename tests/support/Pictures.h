// Pictures the host and the packing tool write, read back for the tests: PNG files
// through the engine's decoder, and X screenshots in xwd's format. Test thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render_host_test {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// RGBA rows top to bottom; (x, y) from the top left.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    Rgba at(int x, int y) const;
    // The w x h block at (x, y).
    Image crop(int x, int y, int w, int h) const;
    // Pixels that differ by more than `tolerance` in a colour channel (alpha not compared).
    size_t differingPixels(const Image& other, int tolerance = 0) const;
};

// False (the image empty) when the file is not a PNG the engine reads.
bool readPng(const std::string& path, Image& out);
// An xwd screenshot of a TrueColor screen of 24 or 32 bits a pixel; false when it is not one.
bool readXwd(const std::string& path, Image& out);

// A child process run in the background until it ends or is stopped.
class Background {
public:
    // Starts argv[0] (found on PATH) with stdout and stderr into `logPath`.
    Background(const std::vector<std::string>& argv, const std::string& logPath);
    ~Background();  // stops the process
    bool started() const { return _pid > 0; }
    bool running();
    void stop();

private:
    int _pid = -1;
};

}  // namespace render_host_test
