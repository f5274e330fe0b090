// Unpacking of packaged skeleton files into fixed buffers. Runs on the thread that owns
// the unpacker (the main thread's or the worker's); touches no engine state but file
// reads and image decoding.
#include "skeleton/UnpackageSke.h"

#include <algorithm>
#include <cstring>

#include "app/GameSecrets.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/io/Xxtea.h"
#include "engine/io/ZipReader.h"

namespace {
constexpr unsigned int kChunk = 8192;
constexpr size_t kNameField = 255;  // a 256-byte field with its terminating zero

std::string upTo(const std::string& text, const char* marker) {
    size_t pos = text.find(marker);
    return pos == std::string::npos ? text : text.substr(0, pos);
}
}  // namespace

std::string UnpackageSke::Buffer::text() const {
    size_t n = strnlen(bytes.get(), length < capacity ? length : capacity);
    return std::string(bytes.get(), n);
}

UnpackageSke::UnpackageSke() : _atlas(kAtlasCapacity), _image(kImageCapacity), _json(kJsonCapacity) {}

int UnpackageSke::unpackageSke(AsyncStruct& request) {
    std::vector<uint8_t> archive;
    {
        std::vector<uint8_t> raw = engine::FileUtils::getInstance()->getDataFromFile(request.key);
        if (!engine::Xxtea::decodeContent(raw.data(), raw.size(), game::xxteaKey(), game::xxteaSign(), archive))
            archive.clear();
    }
    std::unique_ptr<engine::ZipReader> zip = engine::ZipReader::openMemory(archive.data(), archive.size());
    archive = std::vector<uint8_t>();
    if (!zip) {
        engine::log("can not open downloaded zip file %s", request.key.c_str());
        return 0;
    }
    uint64_t count = 0;
    if (!zip->entryCount(count)) {
        engine::log("can not read file global info of %s", request.key.c_str());
        return 0;
    }
    _atlas.length = _json.length = 0;
    _atlas.bytes[0] = _json.bytes[0] = '\0';

    bool more = count > 0 && zip->goToFirst();
    while (more) {
        engine::ZipReader::EntryInfo info;
        if (!zip->currentInfo(info, kNameField)) {
            engine::log("can not read file info");
            break;
        }
        const std::string& name = info.name;
        Buffer& buffer = name.compare(0, 5, "atlas") == 0 ? _atlas : name == "json" ? _json : _image;
        // Texts keep one byte for their terminating zero.
        const size_t room = &buffer == &_image ? buffer.capacity : buffer.capacity - 1;
        buffer.length = static_cast<size_t>(info.uncompressedSize);
        memset(buffer.bytes.get(), 0, buffer.capacity);
        if (!zip->openCurrent()) {
            engine::log("can not open file %s", name.c_str());
            break;
        }
        size_t offset = 0;
        bool failed = false;
        for (;;) {
            if (offset == room) {
                char probe;
                int extra = zip->readCurrent(&probe, 1);
                if (extra > 0) {
                    engine::log("read zip file is too big.");
                    failed = true;
                } else if (extra < 0) {
                    engine::log("can not read zip file %s, error code is %d", name.c_str(), extra);
                    failed = true;
                }
                break;
            }
            unsigned int want = static_cast<unsigned int>(std::min<size_t>(kChunk, room - offset));
            int n = zip->readCurrent(buffer.bytes.get() + offset, want);
            if (n < 0) {
                engine::log("can not read zip file %s, error code is %d", name.c_str(), n);
                failed = true;
                break;
            }
            if (n == 0) break;
            offset += static_cast<size_t>(n);
        }
        zip->closeCurrent();
        if (failed) break;
        if (name.find(".png") != std::string::npos) {
            std::unique_ptr<engine::Image, ImageRelease> image(new engine::Image());
            if (image->initWithImageData(reinterpret_cast<const uint8_t*>(_image.bytes.get()), buffer.length)) {
                auto page = std::make_unique<ImageInfo>();
                page->key = upTo(request.key, ".ske") + "/" + upTo(name, ".png") + ".png";
                page->image = std::move(image);
                request.images.push_back(std::move(page));
            }
        }
        engine::ZipReader::Step step = zip->next();
        if (step == engine::ZipReader::Step::Failed) engine::log("can not read next file");
        more = step == engine::ZipReader::Step::Next;
    }
    zip.reset();
    _imageDir = upTo(request.key, ".ske") + "/";
    request.info.imageDir = _imageDir;
    request.info.atlasText = _atlas.text();
    request.info.jsonText = _json.text();
    return 1;
}
