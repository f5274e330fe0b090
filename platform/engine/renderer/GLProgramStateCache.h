// The shared program state of each program, made on first request. Holds one reference
// on each state (and so, through it, on its program). Main thread only.
#pragma once

#include <cstddef>
#include <map>

namespace engine {

class GLProgram;
class GLProgramState;

class GLProgramStateCache {
public:
    static GLProgramStateCache* getInstance();

    // The shared state of `program`, created on first use; null for a null program.
    GLProgramState* getGLProgramState(GLProgram* program);
    // Drops the states no node holds any more.
    void removeUnusedGLProgramState();
    void removeAllGLProgramState();
    size_t size() const { return _states.size(); }

private:
    GLProgramStateCache() = default;
    std::map<GLProgram*, GLProgramState*> _states;  // one reference each
};

}  // namespace engine
