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

UnpackageSke::UnpackageSke() : m_atlas(kAtlasCapacity), m_image(kImageCapacity), m_json(kJsonCapacity) {}

int UnpackageSke::unpackageSke(AsyncStruct& request) {
    // The file is read once; the archive is read where its bytes lie.
    engine::ByteBuffer package = engine::FileUtils::getInstance()->getBytesFromFile(request.key);
    if (engine::Xxtea::hasSign(package.data(), package.size(), game::xxteaSign())) {
        // The decryption's vector is zero-filled anyway; its copy costs what the file
        // read's clearing did.
        std::vector<uint8_t> plain;
        if (!engine::Xxtea::decodeContent(package.data(), package.size(), game::xxteaKey(), game::xxteaSign(), plain))
            plain.clear();
        package.assign(plain.begin(), plain.end());
    }
    std::unique_ptr<engine::ZipReader> zip = engine::ZipReader::openMemoryInPlace(package.data(), package.size());
    if (!zip) {
        engine::log("can not open downloaded zip file %s", request.key.c_str());
        return 0;
    }
    uint64_t count = 0;
    if (!zip->entryCount(count)) {
        engine::log("can not read file global info of %s", request.key.c_str());
        return 0;
    }
    m_atlas.length = m_json.length = 0;

    // Each entry into its fixed buffer: "atlas*" and "json" are texts, anything else is a
    // page image, decoded from the bytes really read when its name has ".png". Stored
    // entries that fit are not copied: a page is decoded where it lies in the package, and
    // the JSON stays there to be parsed in place.
    class BufferSink : public engine::ZipReader::Sink {
    public:
        BufferSink(UnpackageSke& owner, AsyncStruct& request, const engine::ByteBuffer& package)
            : _owner(owner), _request(request), _package(package) {}
        bool directory(const engine::ZipReader::EntryInfo& info) override { return begin(info) && end(); }
        bool begin(const engine::ZipReader::EntryInfo& info) override {
            _name = info.name;
            _buffer = bufferFor(_name);
            _room = roomOf(_buffer);
            _buffer->length = 0;
            if (_buffer == &_owner.m_json) _jsonInPlace = nullptr;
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
            decodePage(reinterpret_cast<const uint8_t*>(_buffer->bytes.get()), _buffer->length);
            return true;
        }
        bool whole(const engine::ZipReader::EntryInfo& info, const uint8_t* bytes, size_t length) override {
            Buffer* buffer = bufferFor(info.name);
            if (length > roomOf(buffer) || buffer == &_owner.m_atlas) return Sink::whole(info, bytes, length);
            if (buffer == &_owner.m_json) {
                // Its terminating zero goes on the byte behind it, which must be the package's.
                const uint8_t* begin = _package.data();
                if (bytes < begin || bytes + length >= begin + _package.size()) return Sink::whole(info, bytes, length);
                _jsonLength = length;
                _jsonInPlace = bytes;
                return true;
            }
            _name = info.name;
            decodePage(bytes, length);
            return true;
        }
        // Where the JSON lies in the package, when it was kept there; else null.
        const uint8_t* jsonInPlace() const { return _jsonInPlace; }
        size_t jsonLength() const { return _jsonLength; }

    private:
        Buffer* bufferFor(const std::string& name) const {
            return name.compare(0, 5, "atlas") == 0 ? &_owner.m_atlas : name == "json" ? &_owner.m_json : &_owner.m_image;
        }
        // Texts keep one byte for their terminating zero.
        size_t roomOf(const Buffer* buffer) const {
            return buffer == &_owner.m_image ? buffer->capacity : buffer->capacity - 1;
        }
        // An entry whose name has ".png" is a page image: its own bytes are decoded.
        void decodePage(const uint8_t* bytes, size_t length) {
            if (_name.find(".png") == std::string::npos) return;
            std::unique_ptr<engine::Image, ImageRelease> image(new engine::Image());
            if (!image->initWithImageData(bytes, length)) return;
            auto page = std::make_unique<ImageInfo>();
            page->key = upTo(_request.key, ".ske") + "/" + upTo(_name, ".png") + ".png";
            page->image = std::move(image);
            _request.images.push_back(std::move(page));
        }

        UnpackageSke& _owner;
        AsyncStruct& _request;
        const engine::ByteBuffer& _package;
        std::string _name;
        Buffer* _buffer = nullptr;
        size_t _room = 0;
        const uint8_t* _jsonInPlace = nullptr;
        size_t _jsonLength = 0;
    } sink(*this, request, package);
    zip->extractTo(sink, kNameField, kChunk);  // what was read before a failure is kept
    zip.reset();
    m_imageDir = upTo(request.key, ".ske") + "/";
    request.info.imageDir = m_imageDir;
    request.info.atlasText = m_atlas.text();
    // The JSON, zero-terminated: where it lies in the package (the package moves into the
    // request), or copied from its buffer up to its length or its first zero byte.
    engine::ByteBuffer& json = request.info.jsonBytes;
    if (const uint8_t* inPlace = sink.jsonInPlace()) {
        const size_t offset = static_cast<size_t>(inPlace - package.data());
        package[offset + sink.jsonLength()] = 0;
        json = std::move(package);
        request.info.jsonOffset = offset;
    } else {
        const size_t n = strnlen(m_json.bytes.get(), m_json.length);
        json.resize(n + 1);
        memcpy(json.data(), m_json.bytes.get(), n);
        json[n] = 0;
        request.info.jsonOffset = 0;
    }
    return 1;
}
