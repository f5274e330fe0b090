// A desktop window through SDL2 with an OpenGL ES 2.0 context the renderer draws into
// (its default framebuffer). Owns the window and the context; main thread only.
#pragma once

#include <memory>
#include <string>

class GameWindow {
public:
    // A shown window of width x height pixels with a current context; null with the reason.
    static std::unique_ptr<GameWindow> open(int width, int height, std::string& error);
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // Shows the frame just drawn and handles the window's events; false once it was closed.
    bool present();

private:
    GameWindow() = default;
    void* _window = nullptr;   // SDL_Window
    void* _context = nullptr;  // SDL_GLContext
};
