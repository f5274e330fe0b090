// The shared program states. Main thread only.
#include "engine/renderer/GLProgramStateCache.h"

#include "engine/renderer/GLProgramState.h"

namespace engine {

GLProgramStateCache* GLProgramStateCache::getInstance() {
    static GLProgramStateCache* const cache = new GLProgramStateCache();  // lives for the process
    return cache;
}

GLProgramState* GLProgramStateCache::getGLProgramState(GLProgram* program) {
    if (!program) return nullptr;
    auto it = _states.find(program);
    if (it != _states.end()) return it->second;
    GLProgramState* state = new GLProgramState(program);  // its first reference is the cache's
    _states.emplace(program, state);
    return state;
}

void GLProgramStateCache::removeUnusedGLProgramState() {
    for (auto it = _states.begin(); it != _states.end();) {
        // 1 is the cache's own reference.
        if (it->second->getReferenceCount() == 1) {
            GLProgramState* state = it->second;
            it = _states.erase(it);
            state->release();
        } else {
            ++it;
        }
    }
}

void GLProgramStateCache::removeAllGLProgramState() {
    std::map<GLProgram*, GLProgramState*> states;
    states.swap(_states);
    for (auto& entry : states) entry.second->release();
}

}  // namespace engine
