// Voice file names, confined. Main thread.
#include "voice/VoiceFiles.h"

#include "app/GameLog.h"
#include "app/PathManager.h"
#include "engine/io/FileUtils.h"

namespace {
std::string withoutSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}
}  // namespace

std::string VoiceFiles::writableRoot() { return withoutSlash(engine::FileUtils::getInstance()->getWritablePath()); }

std::string VoiceFiles::voiceRoot() {
    const std::string root = writableRoot() + "/voice";
    PathManager::CreateDirectory(root.c_str());
    return root;
}

std::optional<engine::ConfinedPath> VoiceFiles::confine(const char* who, const std::string& root, const char* name) {
    // A null name is passed on as an empty one, so ConfinedPath alone decides on both.
    engine::ConfinedPath path(root, name ? name : "");
    if (!path.ok()) {
        __log("%s refused: %s", who, path.reason().c_str());
        return std::nullopt;
    }
    const size_t slash = path.name().rfind('/');
    // Only a name with a subdirectory needs this: for "a/b/c.mp3" the parent is "a/b", while
    // "c.mp3" has no slash and lies directly in root. A parent that cannot be made is logged, and
    // the path is still returned.
    if (slash != std::string::npos) {
        engine::ConfinedPath parent(root, path.name().substr(0, slash));
        // The file's own open then fails, and says so the way each step does.
        if (!parent.makeDirectories()) __log("%s: %s", who, parent.reason().c_str());
    }
    return path;
}
