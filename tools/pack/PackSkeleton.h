// `valdor-pack ske`: packs an exported skeleton (its .atlas, its .json and the page .png
// files the atlas names) into a packaged skeleton file. Single-threaded.
#pragma once

#include <string>
#include <vector>

namespace pack {
int packSkeleton(std::vector<std::string> args);
}
