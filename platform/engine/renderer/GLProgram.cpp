// Shader programs made from shader source files. Main thread only.
#include "engine/renderer/GLProgram.h"

#include <GLES2/gl2.h>

#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/renderer/Renderer.h"

namespace engine {

namespace {
// Returns false for an empty file just as for a missing one, since both come back as an empty
// string; the log line names the file.
bool readShader(const std::string& file, std::string& source) {
    source = FileUtils::getInstance()->getStringFromFile(file);
    if (source.empty()) {
        engine::log("GLProgram: shader file %s is missing or empty", file.c_str());
        return false;
    }
    return true;
}

// Put in front of each vertex source by withHeader(), so shader files use these uniforms without
// declaring them.
const char* const kVertexHeader =
    "uniform mat4 CC_PMatrix;\nuniform mat4 CC_MVPMatrix;\nuniform sampler2D CC_Texture0;\n";
// GLSL ES gives fragment shaders no default float precision, so without the first line a plain
// float declaration would not compile.
const char* const kFragmentHeader = "precision mediump float;\nuniform sampler2D CC_Texture0;\n";

// The engine's declarations go after a #version line, which must come first; #line keeps
// the compiler's line numbers those of the file.
std::string withHeader(const std::string& source, const char* header) {
    // Only whitespace may precede the directive for it to be found here.
    size_t start = source.find_first_not_of(" \t\r\n");
    if (start != std::string::npos && source.compare(start, 8, "#version") == 0) {
        size_t eol = source.find('\n', start);
        if (eol == std::string::npos) return source + "\n" + header;
        int versionLine = 1;
        for (size_t i = 0; i < eol; ++i) versionLine += source[i] == '\n';
        return source.substr(0, eol + 1) + header + "#line " + std::to_string(versionLine + 1) + "\n" +
               source.substr(eol + 1);
    }
    return header + std::string("#line 1\n") + source;
}

std::string infoLog(GLuint object, bool isProgram) {
    GLint length = 0;
    isProgram ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length) : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // The length GL reports includes the terminating zero, which the trimming below removes along
    // with trailing line breaks and spaces.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) {
        isProgram ? glGetProgramInfoLog(object, length, nullptr, &text[0])
                  : glGetShaderInfoLog(object, length, nullptr, &text[0]);
    }
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // Inner line breaks become spaces, so the whole message stays on one log line.
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// Returns 0 after logging the compiler's message. GL never uses 0 as a shader name, so link() can
// test for it.
GLuint compile(GLenum type, const std::string& source, const std::string& file) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    engine::log("GLProgram: %s does not compile: %s", file.c_str(), infoLog(shader, false).c_str());
    glDeleteShader(shader);
    return 0;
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
    // Without a renderer the program is returned unlinked, and a later link() compiles the sources
    // kept in it.
    if (Renderer::getInstance() && !program->link()) return nullptr;  // the pool frees it
    return program;
}

// Nothing is compiled here, so broken sources still give a program and show up only at link(). The
// name "blur" becomes "blur.vsh" and "blur.fsh", which serve as labels in the log.
GLProgram* GLProgram::createWithSources(const std::string& vertexSource, const std::string& fragmentSource,
                                        const std::string& name) {
    GLProgram* program = new GLProgram();
    program->_vertexFile = name + ".vsh";
    program->_fragmentFile = name + ".fsh";
    program->_vertexSource = vertexSource;
    program->_fragmentSource = fragmentSource;
    program->autorelease();
    return program;
}

GLProgram::~GLProgram() { forget(); }

// Clears the failure mark and the cached locations too, because both belong to one context's
// program.
void GLProgram::forget() {
    Renderer* renderer = Renderer::getInstance();
    // A program of an earlier context went with that context.
    if (_program && renderer && renderer->generation() == _generation) glDeleteProgram(_program);
    _program = 0;
    _failed = false;
    _uniforms.clear();
}

// Cheap to call repeatedly: within one context generation the sources are compiled at most once,
// and later calls return the remembered outcome. A new generation drops that outcome and builds
// again from the kept sources.
bool GLProgram::link() {
    Renderer* renderer = Renderer::getInstance();
    if (!renderer) return false;
    if (_generation != renderer->generation()) {
        forget();
        _generation = renderer->generation();
    }
    if (_program) return true;
    if (_failed) return false;
    // Set before the work starts, so each early return below leaves the failure remembered and a
    // broken shader is not compiled and logged again on every call.
    _failed = true;
    GLuint vertex = compile(GL_VERTEX_SHADER, withHeader(_vertexSource, kVertexHeader), _vertexFile);
    GLuint fragment = compile(GL_FRAGMENT_SHADER, withHeader(_fragmentSource, kFragmentHeader), _fragmentFile);
    // Tested only after both compiles, so errors in both shaders are logged in one run.
    if (!vertex || !fragment) {
        if (vertex) glDeleteShader(vertex);
        if (fragment) glDeleteShader(fragment);
        return false;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Attribute bindings take effect at the next link, so these must come before glLinkProgram.
    glBindAttribLocation(program, kPositionSlot, "a_position");
    glBindAttribLocation(program, kTexCoordSlot, "a_texCoord");
    glBindAttribLocation(program, kColorSlot, "a_color");
    glLinkProgram(program);
    glDeleteShader(vertex);  // flagged; freed with the program
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        engine::log("GLProgram: %s and %s do not link: %s", _vertexFile.c_str(), _fragmentFile.c_str(),
                    infoLog(program, true).c_str());
        glDeleteProgram(program);
        return false;
    }
    // Stored only after a successful link, so a nonzero _program is always a linked one.
    _program = program;
    _failed = false;
    return true;
}

// Gives -1 until link() has succeeded.
int GLProgram::getUniformLocation(const std::string& name) {
    if (!_program) return -1;
    auto it = _uniforms.find(name);
    if (it != _uniforms.end()) return it->second;
    int location = glGetUniformLocation(_program, name.c_str());
    // A -1 for a name the program does not use is cached as well, so GL is asked once per name
    // until forget() empties the map.
    _uniforms.emplace(name, location);
    return location;
}

}  // namespace engine
