// `valdor-pack preview`: renders a packaged skeleton's pose, or a contact sheet of evenly
// spaced poses, to a PNG through a headless OpenGL ES context. Single-threaded.
#pragma once

#include <string>
#include <vector>

namespace pack {
int packPreview(std::vector<std::string> args);
}
