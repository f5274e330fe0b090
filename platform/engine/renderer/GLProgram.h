// A shader program: its vertex and fragment shader sources, read through the file
// utilities. There is no GPU here, so a program is its two sources; it stands for what
// a node would be drawn with. Reference counted. Main thread only.
#pragma once

#include <string>

#include "engine/base/Ref.h"

namespace engine {

class GLProgram : public Ref {
public:
    // Reads both files through the search paths. Null, with a log line naming the file,
    // when either is missing or empty: a program without both stages cannot be linked.
    static GLProgram* createWithFilenames(const std::string& vertexFile, const std::string& fragmentFile);

    const std::string& getVertexFile() const { return _vertexFile; }
    const std::string& getFragmentFile() const { return _fragmentFile; }
    const std::string& getVertexSource() const { return _vertexSource; }
    const std::string& getFragmentSource() const { return _fragmentSource; }

private:
    GLProgram() = default;

    std::string _vertexFile;
    std::string _fragmentFile;
    std::string _vertexSource;
    std::string _fragmentSource;
};

}  // namespace engine
