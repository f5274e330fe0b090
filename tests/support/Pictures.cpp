// Pictures read back for the tests. Test thread.
#include "Pictures.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/io/Image.h"
#include "support/TestSupport.h"

namespace render_host_test {

// A point outside the picture gives the zero Rgba, which lets crop() ask for a block that reaches
// past an edge. Inside, a pixel takes four bytes: with width 10, (3, 2) starts at byte (2 * 10 +
// 3) * 4 = 92.
Rgba Image::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The result keeps the size w x h even where the block leaves the picture; those pixels come out
// as zeros, alpha included.
Image Image::crop(int x, int y, int w, int h) const {
    Image out;
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<size_t>(w) * h * 4);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            Rgba c = at(x + col, y + row);
            uint8_t* p = &out.pixels[(static_cast<size_t>(row) * w + col) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    return out;
}

// Pictures of different sizes give the largest size_t, so a check such as "fewer than 50 pixels
// differ" fails for them too. A pixel counts once, however many of its channels differ.
size_t Image::differingPixels(const Image& other, int tolerance) const {
    if (width != other.width || height != other.height) return static_cast<size_t>(-1);
    size_t count = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        bool differs = false;
        // Widened to int because the difference may be negative. A difference equal to the
        // tolerance still passes: with tolerance 2, 10 against 12 is equal and 10 against 13
        // differs.
        for (size_t c = 0; c < 3; ++c) differs |= std::abs(int(pixels[i + c]) - int(other.pixels[i + c])) > tolerance;
        count += differs;
    }
    return count;
}

bool readPng(const std::string& path, Image& out) {
    std::string bytes = testing_support::readFile(path);
    engine::Image* image = new engine::Image();
    bool ok = image->initWithImageData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // Taken before the release below, after which the decoder's image may be gone.
    if (ok) out = Image{image->getWidth(), image->getHeight(), image->getData()};
    image->release();
    return ok;
}

bool readXwd(const std::string& path, Image& out) {
    std::string bytes = testing_support::readFile(path);
    // Reads the header as 32-bit words, so field(5) is bytes 20 to 23. A word past the end reads
    // as 0, which makes an empty or very short file fail the check of field 1.
    auto field = [&](int index) -> uint32_t {
        size_t at = static_cast<size_t>(index) * 4;
        if (at + 4 > bytes.size()) return 0;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];  // the header is big-endian
    };
    const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
    const uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), redMask = field(14), colours = field(19);
    // Field 1 is the xwd file version. The red mask pins red to bits 16 to 23, which the channel
    // shifts below rely on.
    if (field(1) != 7 || (bitsPerPixel != 32 && bitsPerPixel != 24) || redMask != 0xff0000 || width == 0 || height == 0)
        return false;
    const size_t step = bitsPerPixel / 8;
    // The pixels follow the header and a colour table of 12 bytes an entry: a header of 100 bytes
    // with 256 colours puts them at 100 + 3072 = 3172.
    const size_t start = headerSize + static_cast<size_t>(colours) * 12;
    if (start + static_cast<size_t>(bytesPerLine) * height > bytes.size()) return false;
    out = Image{static_cast<int>(width), static_cast<int>(height), {}};
    out.pixels.resize(static_cast<size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Rows lie bytesPerLine apart, which may be more than width * step, so padding at a
            // row's end is stepped over.
            const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + start + y * bytesPerLine + x * step;
            uint32_t v = 0;
            // Bytes 33 22 11 in order 0, or 11 22 33 in the other order, both give 0x112233.
            for (size_t i = 0; i < step; ++i)  // byte order 0: least significant byte first
                v |= uint32_t(p[byteOrder == 0 ? i : step - 1 - i]) << (8 * i);
            uint8_t* q = &out.pixels[(static_cast<size_t>(y) * width + x) * 4];
            q[0] = (v >> 16) & 0xff, q[1] = (v >> 8) & 0xff, q[2] = v & 0xff, q[3] = 255;
        }
    return true;
}

Background::Background(const std::vector<std::string>& given, const std::string& logPath) {
    // In a cross build this puts the emulator before the project's own programs.
    const std::vector<std::string> argv = testing_support::command(given);
    std::vector<char*> args;
    // The pointers lead into argv's strings, so argv must stay unchanged until the exec.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    _pid = fork();
    if (_pid == 0) {
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Without a log file the child still runs and keeps the test's own output.
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        // In a group of its own, the child does not get signals meant for the test's group, such
        // as Ctrl-C in a terminal.
        setpgid(0, 0);
        execvp(args[0], args.data());
        // Reached only when the exec fails. _exit leaves out the exit handlers and buffered output
        // that the fork copied from the test.
        _exit(127);
    }
}

Background::~Background() { stop(); }

// Also reaps the child: once it has ended, _pid becomes -1, so a later stop() cannot signal
// another process that got the same id.
bool Background::running() {
    if (_pid <= 0) return false;
    int status = 0;
    if (waitpid(_pid, &status, WNOHANG) == _pid) {
        _pid = -1;
        return false;
    }
    return true;
}

// Asks with SIGTERM and polls up to 50 times, 100 ms apart, so a child has about 5 seconds to end
// by itself. A second call finds _pid at -1 and does nothing, so the destructor may follow an
// explicit stop().
void Background::stop() {
    if (_pid <= 0) return;
    kill(_pid, SIGTERM);
    for (int i = 0; i < 50 && running(); ++i) usleep(100000);
    // Still positive only when running() has not reaped the child; the blocking wait after SIGKILL
    // then leaves no zombie.
    if (_pid > 0) {
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
        _pid = -1;
    }
}

}  // namespace render_host_test
