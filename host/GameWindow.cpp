// The SDL2 window. Main thread only.
#include "GameWindow.h"

#include <SDL.h>

std::unique_ptr<GameWindow> GameWindow::open(int width, int height, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("no display for a window (") + SDL_GetError() + ")";
        return nullptr;
    }
    // Created only after the subsystem init succeeded, so the destructor's quit pairs with it:
    // each failed return below frees the object and undoes whatever was made so far.
    std::unique_ptr<GameWindow> window(new GameWindow());
    // SDL reads these attributes when it creates the window and the context, so they must be set
    // before both calls.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // At the screen's corner, where an X screenshot of a bare server finds it.
    window->_window = SDL_CreateWindow("valdor", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window->_window) {
        error = std::string("can not open a window (") + SDL_GetError() + ")";
        return nullptr;
    }
    window->_context = SDL_GL_CreateContext(static_cast<SDL_Window*>(window->_window));
    if (!window->_context) {
        error = std::string("no OpenGL ES 2 context for the window (") + SDL_GetError() + ")";
        return nullptr;
    }
    SDL_GL_SetSwapInterval(0);  // the host paces its frames itself
    return window;
}

GameWindow::~GameWindow() {
    // The context goes before the window it was created for; either pointer is null when open()
    // stopped early.
    if (_context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(_context));
    if (_window) SDL_DestroyWindow(static_cast<SDL_Window*>(_window));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool GameWindow::present() {
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(_window));
    bool open = true;
    SDL_Event event;
    // Empties the queue each frame, dropping other events. The result isn't stored, so only the
    // call that meets the quit event returns false.
    while (SDL_PollEvent(&event))
        if (event.type == SDL_QUIT) open = false;
    return open;
}
