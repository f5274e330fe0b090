// Output helpers of the packing tool: every output is built aside and renamed into place,
// so a failed run leaves no half-written file. Errors name the file and the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pack {

bool readFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);
// Writes `data` (encrypted first when `encrypt`) through a temporary file.
bool writeOutput(const std::string& path, const std::vector<uint8_t>& data, bool encrypt, std::string& error);
// Every regular file under `dir` whose name ends with `suffix` (all when empty), as
// relative paths with "/" separators, sorted.
bool listFiles(const std::string& dir, const std::string& suffix, std::vector<std::string>& out,
               std::string& error);
// A ZIP of (name, bytes) entries in memory order, returned as bytes.
bool buildZip(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries,
              std::vector<uint8_t>& out, std::string& error);
std::vector<uint8_t> encrypt(const std::vector<uint8_t>& plain);

}  // namespace pack
