// The fuzz targets' scratch directory and engine settings. Main thread only.
#include "FuzzEnvironment.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "app/CGameConfig.h"
#include "engine/io/FileUtils.h"

namespace fuzz {

namespace {
// A nonzero return ends the nftw walk, so the first entry that cannot be removed stops it.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void removeTree(const std::string& path, bool keepTop) {
    if (!keepTop) {
        // FTW_DEPTH visits contents before their directory, which remove() needs since it deletes
        // only empty directories. FTW_PHYS does not follow symbolic links, so what they point to
        // stays.
        nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
        return;
    }
    // Depth-first removal of everything below the top directory.
    nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW* ftw) {
        // Level 0 is the starting path itself; returning 0 skips it and lets the walk go on.
        return ftw->level == 0 ? 0 : ::remove(p);
    }, 16, FTW_DEPTH | FTW_PHYS);
}
}  // namespace

FuzzEnvironment& FuzzEnvironment::instance() {
    static FuzzEnvironment environment;
    return environment;
}

FuzzEnvironment::FuzzEnvironment() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/valdor-fuzz-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and pattern
    // then holds the real name.
    if (!mkdtemp(&pattern[0])) {
        perror("mkdtemp");
        abort();
    }
    _dir = pattern + "/";
    engine::FileUtils* files = engine::FileUtils::getInstance();
    files->setWritablePath(_dir);
    resetSearchPaths();
    CGameConfig::getInstance()->AddString("storagePath", _dir.c_str());
}

FuzzEnvironment::~FuzzEnvironment() { removeTree(_dir, false); }

std::string FuzzEnvironment::writeInput(const std::string& name, const uint8_t* data, size_t size) const {
    std::string path = _dir + name;
    FILE* f = fopen(path.c_str(), "wb");
    // An empty input skips fwrite, so data is not touched and an empty file results.
    if (!f || (size > 0 && fwrite(data, 1, size, f) != size)) {
        perror(path.c_str());
        abort();
    }
    fclose(f);
    return path;
}

void FuzzEnvironment::clear(const std::string& path) const { removeTree(path, true); }

void FuzzEnvironment::resetSearchPaths() const { engine::FileUtils::getInstance()->setSearchPaths({_dir}); }

}  // namespace fuzz
