// Program states and their float uniforms. Main thread only.
#include "engine/renderer/GLProgramState.h"

#include <GLES2/gl2.h>

#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramStateCache.h"

namespace engine {

// Keeps the float uniforms a program is drawn with and uploads them at draw time. Setting a value
// only stores it, so it reaches GL when apply runs for a batch. The shared state comes from the
// cache, while create makes a private one.
GLProgramState* GLProgramState::getOrCreateWithGLProgram(GLProgram* program) {
    return GLProgramStateCache::getInstance()->getGLProgramState(program);
}

GLProgramState* GLProgramState::create(GLProgram* program) {
    if (!program) return nullptr;
    GLProgramState* state = new GLProgramState(program);
    state->autorelease();
    return state;
}

// Retaining without a null test relies on both makers, create and the cache, turning a null
// program away first.
GLProgramState::GLProgramState(GLProgram* program) : _program(program) { _program->retain(); }

GLProgramState::~GLProgramState() { _program->release(); }

float GLProgramState::getUniformFloat(const std::string& name, float fallback) const {
    auto it = _floatUniforms.find(name);
    return it == _floatUniforms.end() ? fallback : it->second;
}

void GLProgramState::apply() {
    for (const auto& uniform : _floatUniforms) {
        int location = _program->getUniformLocation(uniform.first);
        if (location >= 0) {
            glUniform1f(location, uniform.second);
        } else if (_reportedMissing.insert(uniform.first).second) {
            // The set insert succeeds once per name, so a missing uniform doesn't log every frame.
            engine::log("GLProgramState: %s has no uniform %s; its value is ignored",
                        _program->getFragmentFile().c_str(), uniform.first.c_str());
        }
    }
}

}  // namespace engine
