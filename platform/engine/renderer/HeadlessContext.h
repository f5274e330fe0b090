// An OpenGL ES 2.0 context with no display: EGL on Mesa's surfaceless platform, drawing
// into a framebuffer object of a fixed size. Owns its context and the FBO (the EGL
// display stays initialised for the process); made, used and destroyed on the main thread.
#pragma once

#include <memory>
#include <string>

namespace engine {

class HeadlessContext {
public:
    // A current context whose bound framebuffer is width x height RGBA pixels. Null with
    // the reason when EGL or GL cannot start (no Mesa driver, no GLES2) or the size is not
    // 1..8192 on each side.
    static std::unique_ptr<HeadlessContext> create(int width, int height, std::string& error);
    ~HeadlessContext();
    HeadlessContext(const HeadlessContext&) = delete;
    HeadlessContext& operator=(const HeadlessContext&) = delete;

    int width() const { return _width; }
    int height() const { return _height; }

private:
    HeadlessContext() = default;
    void* _display = nullptr;  // EGLDisplay
    void* _context = nullptr;  // EGLContext
    unsigned _framebuffer = 0;
    unsigned _colour = 0;  // the texture the framebuffer draws into
    int _width = 0;
    int _height = 0;
};

}  // namespace engine
