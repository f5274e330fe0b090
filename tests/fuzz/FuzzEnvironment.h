// What the fuzz targets share: one scratch directory per process, set up as the engine's
// writable directory and only search path, with the profile's storage path inside it.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

class FuzzEnvironment {
public:
    // Made on first use; the directory is removed when the process ends normally.
    static FuzzEnvironment& instance();

    const std::string& dir() const { return _dir; }  // ends with '/'
    // Writes `data` to `name` in the scratch directory; its full path.
    std::string writeInput(const std::string& name, const uint8_t* data, size_t size) const;
    // Empties `path` (a directory under the scratch directory), keeping it.
    void clear(const std::string& path) const;
    // Search paths back to the scratch directory alone.
    void resetSearchPaths() const;

    ~FuzzEnvironment();

private:
    FuzzEnvironment();
    std::string _dir;
};

}  // namespace fuzz
