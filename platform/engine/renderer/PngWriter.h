// Encodes RGBA pictures as PNG with libpng, and writes them through a temporary file
// renamed into place, so a failed write leaves no partial picture. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// `rgba` holds width x height pixels (4 bytes each), rows top to bottom.
// The PNG file bytes; empty when the picture is empty or libpng refuses it.
std::vector<uint8_t> encodePng(int width, int height, const std::vector<uint8_t>& rgba);
// The same written to `path`. False with the reason.
bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba, std::string& error);

}  // namespace engine
