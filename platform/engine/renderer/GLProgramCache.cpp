// The shader program cache. Main thread only.
#include "engine/renderer/GLProgramCache.h"

#include "engine/renderer/GLProgram.h"

namespace engine {

GLProgramCache* GLProgramCache::getInstance() {
    static GLProgramCache* const cache = new GLProgramCache();  // lives for the process
    return cache;
}

GLProgram* GLProgramCache::getGLProgram(const std::string& key) const {
    auto it = _programs.find(key);
    return it == _programs.end() ? nullptr : it->second;
}

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& key) {
    if (!program) return;
    program->retain();  // before releasing the old one: it may be the same program
    auto it = _programs.find(key);
    if (it != _programs.end()) {
        it->second->release();
        it->second = program;
    } else {
        _programs.emplace(key, program);
    }
}

void GLProgramCache::removeGLProgram(const std::string& key) {
    auto it = _programs.find(key);
    if (it == _programs.end()) return;
    GLProgram* program = it->second;
    _programs.erase(it);
    program->release();
}

void GLProgramCache::removeAllGLPrograms() {
    std::map<std::string, GLProgram*> programs;
    programs.swap(_programs);
    for (auto& entry : programs) entry.second->release();
}

}  // namespace engine
