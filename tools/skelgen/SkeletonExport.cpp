// Writes an export's files. Any thread.
#include "SkeletonExport.h"

#include <cstdio>

#include "engine/io/FileUtils.h"

namespace skelgen {

namespace {

bool writeBytes(const std::string& path, const void* data, size_t size, std::string& error) {
    // Binary mode keeps line ends as they are, so the files are byte for byte the same as the
    // strings.
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    const bool written = fwrite(data, 1, size, f) == size;
    // Buffered data may fail to reach the disk only at the close, so its result counts too. fclose
    // stands first so that the file is closed even after a short write.
    if (fclose(f) != 0 || !written) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace

// Stops at the first failure and leaves the files already written in place; error is set only
// then. Page names are used as given, so they must match those in the atlas.
bool SkeletonExport::writeTo(const std::string& dir, std::string& error) const {
    if (!engine::FileUtils::createDirectories(dir)) {
        error = "cannot create " + dir;
        return false;
    }
    if (!writeBytes(dir + "/" + stem + ".json", json.data(), json.size(), error)) return false;
    if (!writeBytes(dir + "/" + stem + ".atlas", atlas.data(), atlas.size(), error)) return false;
    for (const auto& page : pages)
        if (!writeBytes(dir + "/" + page.first, page.second.data(), page.second.size(), error)) return false;
    return true;
}

}  // namespace skelgen
