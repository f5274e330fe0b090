// A shader program: its vertex and fragment shader sources, read through the file
// utilities, compiled and linked for OpenGL ES 2.0. While a renderer runs, a program is
// linked when made; one made before is linked on first use (and again for a renderer
// started later, whose context is new). Reference counted. Main thread only.
//
// Shaders see the engine's attributes a_position, a_texCoord, a_color, and the uniforms
// CC_PMatrix and CC_MVPMatrix (vertex shader) and CC_Texture0 (both), declared for them.
#pragma once

#include <map>
#include <string>

#include "engine/base/Ref.h"

namespace engine {

class GLProgram : public Ref {
public:
    // Reads both files through the search paths. Null, with a log line naming the file,
    // when either is missing or empty: a program without both stages cannot be linked.
    // While a renderer runs, also null (the compiler's log in the log line) when the
    // sources do not compile or link.
    static GLProgram* createWithFilenames(const std::string& vertexFile, const std::string& fragmentFile);
    // From sources in memory; `name` stands for the files in log lines. Autoreleased.
    static GLProgram* createWithSources(const std::string& vertexSource, const std::string& fragmentSource,
                                        const std::string& name);
    ~GLProgram() override;

    const std::string& getVertexFile() const { return _vertexFile; }
    const std::string& getFragmentFile() const { return _fragmentFile; }
    const std::string& getVertexSource() const { return _vertexSource; }
    const std::string& getFragmentSource() const { return _fragmentSource; }

    // Links for the running renderer's context when not yet done. False (logged once per
    // context) when there is no renderer or the sources do not build.
    bool link();
    unsigned getProgramName() const { return _program; }
    // The location of a uniform of the linked program, -1 when it has none of that name.
    int getUniformLocation(const std::string& name);

    // Attribute slots every program is linked with.
    static constexpr unsigned kPositionSlot = 0;
    static constexpr unsigned kTexCoordSlot = 1;
    static constexpr unsigned kColorSlot = 2;

private:
    GLProgram() = default;
    void forget();

    std::string _vertexFile;
    std::string _fragmentFile;
    std::string _vertexSource;
    std::string _fragmentSource;
    unsigned _program = 0;
    unsigned _generation = 0;  // the renderer context _program (or the failure) belongs to
    bool _failed = false;
    std::map<std::string, int> _uniforms;
};

}  // namespace engine
