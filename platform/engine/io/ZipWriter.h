// Writes ZIP archives through minizip (deflated or stored entries). Used by the packing tool and
// tests. The archive is complete only after close() returns true. One thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class ZipWriter {
public:
    ~ZipWriter();
    static std::unique_ptr<ZipWriter> create(const std::string& path);
    enum class Method { Deflated, Stored };
    bool add(const std::string& name, const uint8_t* data, size_t length, Method method = Method::Deflated);
    bool add(const std::string& name, const std::string& text, Method method = Method::Deflated) {
        return add(name, reinterpret_cast<const uint8_t*>(text.data()), text.size(), method);
    }
    bool addDirectory(const std::string& name);  // name ends with "/"
    bool close();

private:
    ZipWriter() = default;
    void* _zip = nullptr;  // zipFile
};

}  // namespace engine
