// The process-wide cache of shader programs by name. Holds one reference on each
// program it keeps. Main thread only.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace engine {

class GLProgram;

class GLProgramCache {
public:
    static GLProgramCache* getInstance();

    // The program kept under `key`, or null.
    GLProgram* getGLProgram(const std::string& key) const;
    // Keeps `program` under `key`, replacing (and releasing) an earlier one; null is ignored.
    void addGLProgram(GLProgram* program, const std::string& key);
    void removeGLProgram(const std::string& key);
    void removeAllGLPrograms();
    size_t size() const { return _programs.size(); }

private:
    GLProgramCache() = default;
    std::map<std::string, GLProgram*> _programs;  // one reference each
};

}  // namespace engine
