// Writes RGBA pictures as PNG files with libpng, through a temporary file renamed into
// place, so a failed write leaves no partial picture. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// `rgba` holds width x height pixels, rows top to bottom. False with the reason.
bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba, std::string& error);

}  // namespace engine
