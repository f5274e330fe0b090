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

    // Each entry into its fixed buffer: "atlas*" and "json" are texts, anything else is a
    // page image, decoded from the bytes really read when its name has ".png".
    class BufferSink : public engine::ZipReader::Sink {
    public:
        BufferSink(UnpackageSke& owner, AsyncStruct& request) : _owner(owner), _request(request) {}
        bool directory(const engine::ZipReader::EntryInfo& info) override { return begin(info) && end(); }
        bool begin(const engine::ZipReader::EntryInfo& info) override {
            _name = info.name;
            _buffer = _name.compare(0, 5, "atlas") == 0 ? &_owner._atlas
                      : _name == "json"                 ? &_owner._json
                                                        : &_owner._image;
            // Texts keep one byte for their terminating zero.
            _room = _buffer == &_owner._image ? _buffer->capacity : _buffer->capacity - 1;
            _buffer->length = 0;
            memset(_buffer->bytes.get(), 0, _buffer->capacity);
            return true;
        }
        bool data(const uint8_t* bytes, size_t length) override {
            size_t fits = std::min(length, _room - _buffer->length);
            memcpy(_buffer->bytes.get() + _buffer->length, bytes, fits);
            _buffer->length += fits;
            if (fits == length) return true;
            engine::log("read zip file is too big.");
            return false;
        }
        bool end() override {
            if (_name.find(".png") == std::string::npos) return true;
            std::unique_ptr<engine::Image, ImageRelease> image(new engine::Image());
            if (image->initWithImageData(reinterpret_cast<const uint8_t*>(_owner._image.bytes.get()),
                                         _buffer->length)) {
                auto page = std::make_unique<ImageInfo>();
                page->key = upTo(_request.key, ".ske") + "/" + upTo(_name, ".png") + ".png";
                page->image = std::move(image);
                _request.images.push_back(std::move(page));
            }
            return true;
        }

    private:
        UnpackageSke& _owner;
        AsyncStruct& _request;
        std::string _name;
        Buffer* _buffer = nullptr;
        size_t _room = 0;
    } sink(*this, request);
    zip->extractTo(sink, kNameField, kChunk);  // what was read before a failure is kept
    zip.reset();
    _imageDir = upTo(request.key, ".ske") + "/";
    request.info.imageDir = _imageDir;
    request.info.atlasText = _atlas.text();
    request.info.jsonText = _json.text();
    return 1;
}
