// The state a program is drawn with: its program and the values of its float uniforms by
// name, set on the program when it draws. One state per program is shared by every node that uses the program (see
// GLProgramStateCache), so a uniform set through one node shows in all of them.
// Reference counted; holds one reference on its program. Main thread only.
#pragma once

#include <map>
#include <set>
#include <string>

#include "engine/base/Ref.h"

namespace engine {

class GLProgram;

class GLProgramState : public Ref {
public:
    // The shared state of `program`, created on first use; null for a null program.
    static GLProgramState* getOrCreateWithGLProgram(GLProgram* program);
    // A state of its own for `program` (not shared), autoreleased; null for a null program.
    static GLProgramState* create(GLProgram* program);
    ~GLProgramState() override;

    GLProgram* getGLProgram() const { return _program; }

    void setUniformFloat(const std::string& name, float value) { _floatUniforms[name] = value; }
    bool hasUniformFloat(const std::string& name) const { return _floatUniforms.count(name) != 0; }
    // The value set under `name`, or `fallback` when none was set.
    float getUniformFloat(const std::string& name, float fallback = 0.0f) const;
    const std::map<std::string, float>& getFloatUniforms() const { return _floatUniforms; }

    // Sets the uniforms on the program, which must be linked and in use. A uniform the
    // program does not have is logged once and left out.
    void apply();

private:
    friend class GLProgramStateCache;  // makes the shared states
    explicit GLProgramState(GLProgram* program);

    GLProgram* _program;  // one reference
    std::map<std::string, float> _floatUniforms;
    std::set<std::string> _reportedMissing;
};

}  // namespace engine
