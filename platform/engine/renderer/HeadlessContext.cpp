// EGL surfaceless context and its framebuffer. Main thread only.
#include "engine/renderer/HeadlessContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include "engine/renderer/Renderer.h"

namespace engine {

namespace {
// Brings up OpenGL ES 2 without a window and gives it a texture-backed framebuffer to draw into.
// The create function checks the size, finds the surfaceless display, makes a context current,
// then builds the framebuffer, each step needing the one before. Handles are stored in the object
// as they are obtained, so an early return lets the destructor undo just what exists. The failure
// text reads EGL's last error, so it has to be built before another EGL call replaces that code.
std::string eglFailure(const char* what) {
    char text[96];
    snprintf(text, sizeof text, "%s failed (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
    return text;
}
}  // namespace

std::unique_ptr<HeadlessContext> HeadlessContext::create(int width, int height, std::string& error) {
    if (!Renderer::sizeAllowed(width, height, error)) return nullptr;
    // This is an extension function, so it is looked up at run time instead of being linked
    // directly.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        error = "EGL has no eglGetPlatformDisplayEXT (no EGL driver is installed)";
        return nullptr;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        error = "no surfaceless EGL display (Mesa's EGL driver is missing)";
        return nullptr;
    }
    std::unique_ptr<HeadlessContext> context(new HeadlessContext());
    // The display is initialised once and kept for the process: terminating it unloads
    // Mesa's driver, which leaves allocations of its own behind unreachable.
    static bool initialised = false;
    if (!initialised && !eglInitialize(display, nullptr, nullptr)) {
        error = eglFailure("eglInitialize on the surfaceless display");
        return nullptr;
    }
    // Reached only after a successful start, so a failed attempt is tried again by the next call.
    // The display is stored after this too, which makes the destructor do nothing for that
    // failure.
    initialised = true;
    context->_display = display;
    // No surface is made, so any surface type will do (the default asks for windows).
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // Choosing can succeed with no match, so the count is tested as well as the result.
    if (!eglBindAPI(EGL_OPENGL_ES_API) || !eglChooseConfig(display, configAttributes, &config, 1, &configs) ||
        configs < 1) {
        error = eglFailure("choosing an OpenGL ES 2 configuration");
        return nullptr;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext egl = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (egl == EGL_NO_CONTEXT) {
        error = eglFailure("eglCreateContext for OpenGL ES 2");
        return nullptr;
    }
    context->_context = egl;
    // With no surface there is no default framebuffer to draw into, hence the framebuffer object
    // made below.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl)) {
        error = eglFailure("eglMakeCurrent without a surface");
        return nullptr;
    }
    glGenTextures(1, &context->_colour);
    glBindTexture(GL_TEXTURE_2D, context->_colour);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Null data only reserves the storage; the pixels are undefined until something clears or
    // draws them.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &context->_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, context->_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, context->_colour, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        error = "the " + std::to_string(width) + "x" + std::to_string(height) + " framebuffer is incomplete";
        return nullptr;
    }
    context->_width = width;
    context->_height = height;
    return context;
}

HeadlessContext::~HeadlessContext() {
    if (!_display) return;
    if (_context) {
        // Deletes act on the current context, so this one must still be current here. A zero name
        // means creation never got that far.
        if (_framebuffer) glDeleteFramebuffers(1, &_framebuffer);
        if (_colour) glDeleteTextures(1, &_colour);
        // The context is detached before it is destroyed, because EGL puts off destroying one that
        // is still current.
        eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(_display, _context);
    }
    eglReleaseThread();
}

}  // namespace engine
