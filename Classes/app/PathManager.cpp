// Directory creation. Main thread.
#include "app/PathManager.h"

#include "engine/io/FileUtils.h"

bool PathManager::CreateDirectory(const char* path) {
    return path && engine::FileUtils::createDirectory(path);
}
