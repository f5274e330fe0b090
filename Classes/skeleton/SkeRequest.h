// The plain records of one skeleton load: the unpacked texts, the decoded page images and
// the request itself. A request belongs to one thread at a time: the main thread makes
// it, the worker fills it, the main thread finishes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/FileUtils.h"
#include "engine/io/Image.h"
#include "engine/script/ScriptHandler.h"

struct SkeInfo {
    std::string atlasText;
    // The skeleton JSON, zero-terminated and writable, so that the reader can parse it in
    // place: at jsonOffset of jsonBytes, which hold a copy of the text or the package
    // itself, where the entry lies. No bytes: no text.
    engine::ByteBuffer jsonBytes;
    size_t jsonOffset = 0;
    std::string imageDir;

    char* jsonText() { return jsonBytes.empty() ? nullptr : reinterpret_cast<char*>(jsonBytes.data() + jsonOffset); }
};

// Releases an engine image (one owned reference) when dropped.
struct ImageRelease {
    void operator()(engine::Image* image) const {
        if (image) image->release();
    }
};

struct ImageInfo {
    std::string key;  // its texture-cache key
    std::unique_ptr<engine::Image, ImageRelease> image;
};

struct AsyncStruct {
    AsyncStruct(const std::string& k, std::function<void(const std::string&)> cb, engine::ScriptHandler h)
        : key(k), callback(std::move(cb)), handler(std::move(h)) {}
    std::string key;
    SkeInfo info;
    std::vector<std::unique_ptr<ImageInfo>> images;  // archive order
    std::function<void(const std::string&)> callback;
    engine::ScriptHandler handler;  // made, called and dropped on the main thread only
    bool opened = false;  // the package could be opened and its global information read
};
