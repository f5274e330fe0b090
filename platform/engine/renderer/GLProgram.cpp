// Shader programs made from shader source files. Main thread only.
#include "engine/renderer/GLProgram.h"

#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"

namespace engine {

namespace {
bool readShader(const std::string& file, std::string& source) {
    source = FileUtils::getInstance()->getStringFromFile(file);
    if (source.empty()) {
        engine::log("GLProgram: shader file %s is missing or empty", file.c_str());
        return false;
    }
    return true;
}
}  // namespace

GLProgram* GLProgram::createWithFilenames(const std::string& vertexFile, const std::string& fragmentFile) {
    std::string vertexSource, fragmentSource;
    // Both are read (and both failures logged) so that one run names every missing file.
    bool vertexOk = readShader(vertexFile, vertexSource);
    bool fragmentOk = readShader(fragmentFile, fragmentSource);
    if (!vertexOk || !fragmentOk) return nullptr;
    GLProgram* program = new GLProgram();
    program->_vertexFile = vertexFile;
    program->_fragmentFile = fragmentFile;
    program->_vertexSource = std::move(vertexSource);
    program->_fragmentSource = std::move(fragmentSource);
    program->autorelease();
    return program;
}

}  // namespace engine
