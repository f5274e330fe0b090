// Unpacks a packaged skeleton file (a ZIP, maybe XXTEA-encrypted) into a request: the
// atlas and JSON texts and the decoded page images. Its fixed buffers are reused for
// every file; one unpacker belongs to one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "skeleton/SkeRequest.h"

class UnpackageSke {
public:
    static constexpr size_t kAtlasCapacity = 131072;
    static constexpr size_t kImageCapacity = 4194304;
    static constexpr size_t kJsonCapacity = 3145728;

    UnpackageSke();
    // 1 when the archive could be opened and its global information read, else 0.
    int unpackageSke(AsyncStruct& request);

private:
    struct Buffer {
        explicit Buffer(size_t capacity) : bytes(new char[capacity]), capacity(capacity) {}
        std::unique_ptr<char[]> bytes;
        size_t capacity;
        size_t length = 0;  // bytes of the entry last read into it
        std::string text() const;
    };
    Buffer m_atlas;
    Buffer m_image;
    Buffer m_json;
    std::string m_imageDir;
};
