// Builds skeleton data from skeleton JSON, parsed a section and an animation at a time,
// the bone and FFD keys of an animation gathered from the parser's events.
// Sections and values are taken only when their JSON type is the expected one; integers
// and numbers are told apart by how the JSON writes them. Every error is one "ERROR ..."
// line in the engine's log: structural errors fail the whole read, errors inside an
// animation drop only that animation.
// Stateless; runs on the reading thread.
#include "skeleton/SkeletonJsonReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <memory_resource>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/base/Log.h"
#include "skeleton/AttachmentTimeline.h"
#include "skeleton/BoneKeys.h"
#include "skeleton/BoundingBoxAttachment.h"
#include "skeleton/ColorTimeline.h"
#include "skeleton/CurveKey.h"
#include "skeleton/DrawOrderTimeline.h"
#include "skeleton/ErrorLines.h"
#include "skeleton/EventTimeline.h"
#include "skeleton/FfdKeys.h"
#include "skeleton/FfdTimeline.h"
#include "skeleton/FlipTimeline.h"
#include "skeleton/IkConstraintTimeline.h"
#include "skeleton/MeshAttachment.h"
#include "skeleton/NameIndex.h"
#include "skeleton/RegionAttachment.h"
#include "skeleton/RotateTimeline.h"
#include "skeleton/ScaleTimeline.h"
#include "skeleton/SectionParser.h"
#include "skeleton/SkeletonJsonValues.h"
#include "skeleton/SkinnedCounts.h"
#include "skeleton/SkinnedMeshAttachment.h"
#include "skeleton/TranslateTimeline.h"

using rapidjson::Value;
using namespace skeleton;
using namespace skeleton_json;

namespace {

// An array element read as an integer: 0 unless the JSON writes an integer.
int elementInt(const Value& v) { return v.IsInt() ? v.GetInt() : 0; }

// One null value that itemOf() returns by reference when it finds no member. Lookups can therefore
// be chained and type-tested without a pointer check.
const Value kNull;
inline const Value& nullValue() { return kNull; }

// The first member of that name, as RapidJSON's FindMember finds it; null when missing.
// Lengths are compared first; names known at compile time pass their length as a constant.
inline __attribute__((always_inline)) const Value& itemOf(const Value& value, const char* name,
                                                          rapidjson::SizeType length) {
    // A value that is no object counts as having no members, so callers may ask a value of any
    // type, including the null from an earlier lookup.
    if (!value.IsObject()) return nullValue();
    for (auto m = value.MemberBegin(), end = value.MemberEnd(); m != end; ++m) {
        // Equal lengths keep memcmp inside both names. Bytes are compared, so case matters:
        // readAnimation() has to ask for "drawOrder" and "draworder" separately.
        if (m->name.GetStringLength() == length && std::memcmp(m->name.GetString(), name, length) == 0)
            return m->value;
    }
    return nullValue();
}

// N counts the literal's terminating zero, so the length passed on is N - 1: for "bones" N is 6
// and 5 bytes are compared. This holds for string literals only; a larger character buffer would
// pass its capacity, not its text length.
template <size_t N>
inline __attribute__((always_inline)) const Value& item(const Value& value, const char (&name)[N]) {
    return itemOf(value, name, N - 1);
}

// The pointer goes into the document's text or is the default itself. It must not be kept beyond
// the read, when the buffer is gone.
inline const char* stringValue(const Value& v, const char* defaultValue) {
    return v.IsString() ? v.GetString() : defaultValue;
}

// A double has to be taken before the integer path, because asInt32() would turn it into 0. Unlike
// in elementNumber(), a wrong type gives the caller's default: "scaleX" written as the text "2"
// and read with default 1 gives 1.
inline float floatValue(const Value& v, float defaultValue) {
    if (v.IsDouble()) return static_cast<float>(v.GetDouble());
    if (v.IsNumber()) return static_cast<float>(asInt32(v));
    // Missing, null, and values that are no number at all.
    return defaultValue;
}

// Booleans count as 1 and 0, so a flag may be written as true or as 1. A number with a fraction or
// an exponent is no integer here: 1.0 gives the default, and so does an integer outside the signed
// 32-bit range.
inline int intValue(const Value& v, int defaultValue) {
    if (v.IsInt()) return v.GetInt();
    if (v.IsBool()) return v.GetBool() ? 1 : 0;
    return defaultValue;
}

// This lookup and the two after it pair item() with a converter. A missing member arrives as null,
// which the converters do not accept, so it takes the default just as a mistyped one does.
template <size_t N>
inline __attribute__((always_inline)) const char* stringOf(const Value& value, const char (&name)[N],
                                                           const char* defaultValue) {
    return stringValue(item(value, name), defaultValue);
}

template <size_t N>
inline __attribute__((always_inline)) float floatOf(const Value& value, const char (&name)[N], float defaultValue) {
    return floatValue(item(value, name), defaultValue);
}

template <size_t N>
inline __attribute__((always_inline)) int intOf(const Value& value, const char (&name)[N], int defaultValue) {
    return intValue(item(value, name), defaultValue);
}

// Fills `out` with the array's elements as `read` takes them; empty when it is no array.
template <typename T, typename Read>
void readArray(const Value& array, std::vector<T>& out, Read read) {
    if (!array.IsArray()) {
        out.clear();
        return;
    }
    // Sized once before the loop, so the raw pointer stays valid while it is filled. Element i of
    // the array always lands in element i of the output, whose former contents are overwritten or
    // cut off.
    out.resize(array.Size());
    T* to = out.data();
    for (const Value& v : array.GetArray()) *to++ = read(v);
}

// The product is formed in double and narrowed to float once. With scale 0.5 an element 3 becomes
// 1.5.
void readNumbers(const Value& array, float scale, std::vector<float>& out) {
    readArray(array, out, [scale](const Value& v) { return static_cast<float>(elementNumber(v) * scale); });
}

// Without a scale, for values that are not lengths: a mesh's "uvs" must stay the same at whatever
// scale the skeleton is read.
void readNumbers(const Value& array, std::vector<float>& out) {
    readArray(array, out, [](const Value& v) { return static_cast<float>(elementNumber(v)); });
}

// Used for triangles and edges. An element written as 2.0 is no integer to elementInt() and is
// stored as 0.
void readInts(const Value& array, std::vector<int>& out) { readArray(array, out, elementInt); }

// The components of an RRGGBBAA colour in 0-1, red to alpha: all -1 when the text is
// null or not eight characters, one -1 where its two digits are not hexadecimal. The
// length is taken once for the four, where a component at a time took it four times.
struct Rgba {
    float c[4];
};

inline Rgba colorOf(const char* text) {
    Rgba rgba{{-1.0f, -1.0f, -1.0f, -1.0f}};
    if (!text) return rgba;
    for (int k = 0; k < 8; ++k)
        if (!text[k]) return rgba;
    if (text[8]) return rgba;
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (int index = 0; index < 4; ++index) {
        const int high = digit(text[index * 2]), low = digit(text[index * 2 + 1]);
        if (high >= 0 && low >= 0) rgba.c[index] = static_cast<float>(high * 16 + low) / 255.0f;
    }
    return rgba;
}

template <typename T>
void readColor(const char* text, T& target) {
    const Rgba rgba = colorOf(text);
    target.r = rgba.c[0];
    target.g = rgba.c[1];
    target.b = rgba.c[2];
    target.a = rgba.c[3];
}

// Whether a member is named `name` (N - 1 characters), by the document's own length.
template <size_t N>
inline __attribute__((always_inline)) bool named(const Value& member, const char (&name)[N]) {
    return member.GetStringLength() == N - 1 && std::memcmp(member.GetString(), name, N - 1) == 0;
}

// The members one key reads, found in one pass over its frame instead of a search for
// each: entry k is the first member named names[k], as item() finds it, else null. The
// editor writes a key's members in the order asked for, some left out: while they come
// in that order each is compared with its own name alone (a member so taken is the first
// of its name, the names being distinct); any after the first out of order are searched
// for among the names still missing.
template <size_t... N>
inline __attribute__((always_inline)) std::array<const Value*, sizeof...(N)> membersOf(const Value& frame,
                                                                                         const char (&... names)[N]) {
    std::array<const Value*, sizeof...(N)> found;
    found.fill(&nullValue());
    if (!frame.IsObject()) return found;
    auto m = frame.MemberBegin();
    const auto end = frame.MemberEnd();
    size_t missing = sizeof...(N);
    {
        size_t k = 0;
        ((m != end && named(m->name, names) ? (void)(found[k] = &m->value, --missing, ++m) : (void)0, ++k), ...);
    }
    for (; m != end && missing; ++m) {
        size_t k = 0;
        // Tries the names in turn up to the first that is still missing and matches.
        (void)((found[k] == &nullValue() && named(m->name, names) ? (found[k] = &m->value, --missing, true)
                                                                  : (++k, false)) ||
               ...);
    }
    return found;
}

// A frame's "curve" value: "stepped", or four numbers of a Bezier curve; else linear.
inline void readCurveValue(CurveTimeline& timeline, int frameIndex, const Value& curve) {
    if (curve.IsString()) {
        if (std::strcmp(curve.GetString(), "stepped") == 0) timeline.setStepped(frameIndex);
    } else if (curve.IsArray() && curve.Size() == 4) {
        timeline.setCurve(frameIndex, static_cast<float>(elementNumber(curve[0])),
                          static_cast<float>(elementNumber(curve[1])), static_cast<float>(elementNumber(curve[2])),
                          static_cast<float>(elementNumber(curve[3])));
    }
}

inline void readCurve(CurveTimeline& timeline, int frameIndex, const Value& frame) {
    readCurveValue(timeline, frameIndex, item(frame, "curve"));
}

// A frame that leaves out "time" is placed at 0. Times are not multiplied by the skeleton's scale,
// unlike positions and lengths.
inline float timeOf(const Value& frame) { return floatOf(frame, "time", 0); }

// Keys the frames of a timeline in order: `key(timeline, i, frame)` sets frame i; for a
// curve timeline it returns the frame's "curve" value, which the timeline then takes.
template <class T, class Key>
void keyFrames(T& timeline, const Value& frames, Key key) {
    int i = 0;
    for (const Value& frame : frames.GetArray()) {
        if constexpr (std::is_base_of_v<CurveTimeline, T>) readCurveValue(timeline, i, key(timeline, i, frame));
        else key(timeline, i, frame);
        ++i;
    }
}

// to[k] += setup[k], in blocks of four floats over unaliased arrays, which the compiler
// makes vector instructions of at the project's optimisation level; each sum is the
// scalar one.
void addSetup(const float* __restrict setup, float* __restrict to, size_t count) {
    size_t k = 0;
    for (; k + 4 <= count; k += 4)
        for (size_t j = k; j < k + 4; ++j) to[j] += setup[j];
    for (; k < count; ++k) to[k] += setup[k];
}

// A timeline made in its animation's key store (`keys`), whose keys it keeps there too.
template <class T, class... Args>
std::unique_ptr<T> makeTimeline(std::pmr::memory_resource* keys, Args&&... args) {
    return std::unique_ptr<T>(new (keys) T(std::forward<Args>(args)..., keys));
}

// A timeline's frames: a non-empty array, else nothing to read.
const Value* framesOf(const Value& member) {
    // An empty array gives null like a missing one, so no timeline without frames is ever made
    // from the result. The pointer refers to the member inside the document.
    return member.IsArray() && !member.Empty() ? &member : nullptr;
}

// Sets curves [first, last) of a gathered timeline on the timeline made of it.
void setCurves(CurveTimeline& timeline, const CurveKey* first, const CurveKey* last) {
    for (; first != last; ++first) {
        if (first->bezier) timeline.setCurve(first->frame, first->c[0], first->c[1], first->c[2], first->c[3]);
        else timeline.setStepped(first->frame);
    }
}

}  // namespace

namespace {

// The sections of a skeleton in the order they are read: the animations, which name the
// parts of all the others, last.
enum Section { kSkeleton, kBones, kIk, kSlots, kSkins, kEvents, kAnimations, kSectionCount };

int sectionNamed(const char* name, rapidjson::SizeType length) {
    static constexpr std::string_view kNames[kSectionCount] = {"skeleton", "bones", "ik",        "slots",
                                                               "skins",    "events", "animations"};
    const std::string_view text(name, length);
    for (int s = 0; s < kSectionCount; ++s)
        if (kNames[s] == text) return s;
    return -1;
}

// The match is exact and case-sensitive. On false, type is not written; readDocument() passes an
// uninitialised variable and therefore must not go on with it.
bool attachmentTypeOf(const char* text, AttachmentType& type) {
    if (std::strcmp(text, "region") == 0) type = AttachmentType::Region;
    else if (std::strcmp(text, "boundingbox") == 0) type = AttachmentType::BoundingBox;
    else if (std::strcmp(text, "mesh") == 0) type = AttachmentType::Mesh;
    else if (std::strcmp(text, "skinnedmesh") == 0) type = AttachmentType::SkinnedMesh;
    else return false;
    return true;
}

// Counts 0 for a value that is no object, so the capacity sums in readAnimation() may ask it about
// members of any type.
size_t memberCountOf(const Value& v) { return v.IsObject() ? v.MemberCount() : 0; }

// What meshes and skinned meshes read alike after their geometry: colour, hull, edges, size.
template <typename Mesh>
void readMeshLook(const Value& map, const char* color, float scale, Mesh& mesh) {
    // Without a "color" text the mesh keeps the colour it was constructed with.
    if (color) readColor(color, mesh);
    mesh.hull = intOf(map, "hull", 0);
    readInts(item(map, "edges"), mesh.edges);
    // The default is scaled like a written value: at scale 0.5 a mesh without "width" is 16 wide.
    mesh.width = floatOf(map, "width", 32) * scale;
    mesh.height = floatOf(map, "height", 32) * scale;
}

// Fills an attachment of the kind the loader made from its JSON object.
void fillAttachment(Attachment& attachment, const Value& map, const char* path, float scale,
                    const SkinnedCounts& skinnedCounts) {
    const char* color = stringOf(map, "color", nullptr);
    switch (attachment.type()) {
        case AttachmentType::Region: {
            auto& region = static_cast<RegionAttachment&>(attachment);
            region.path = path;
            region.x = floatOf(map, "x", 0) * scale;
            region.y = floatOf(map, "y", 0) * scale;
            region.scaleX = floatOf(map, "scaleX", 1);
            region.scaleY = floatOf(map, "scaleY", 1);
            region.rotation = floatOf(map, "rotation", 0);
            region.width = floatOf(map, "width", 32) * scale;
            region.height = floatOf(map, "height", 32) * scale;
            if (color) readColor(color, region);
            region.updateOffset();
            break;
        }
        case AttachmentType::BoundingBox: {
            auto& box = static_cast<BoundingBoxAttachment&>(attachment);
            readNumbers(item(map, "vertices"), scale, box.vertices);
            break;
        }
        case AttachmentType::Mesh: {
            auto& mesh = static_cast<MeshAttachment&>(attachment);
            mesh.path = path;
            readNumbers(item(map, "vertices"), scale, mesh.vertices);
            readInts(item(map, "triangles"), mesh.triangles);
            readNumbers(item(map, "uvs"), mesh.regionUVs);
            mesh.updateUVs();
            readMeshLook(map, color, scale, mesh);
            break;
        }
        case AttachmentType::SkinnedMesh: {
            auto& mesh = static_cast<SkinnedMeshAttachment&>(attachment);
            mesh.path = path;
            readNumbers(item(map, "uvs"), mesh.regionUVs);
            // The caller counted and validated the vertices.
            skinnedCounts.read(item(map, "vertices"), scale, mesh);
            readInts(item(map, "triangles"), mesh.triangles);
            mesh.updateUVs();
            readMeshLook(map, color, scale, mesh);
            break;
        }
    }
}

}  // namespace

namespace {

// The deformed vertices of one gathered FFD key for an attachment of `vertexCount`
// values: without vertices, a mesh's setup vertices (zeros for other kinds); with them,
// zeros with the key's values (`values` + its first) from its offset on, plus a mesh's
// setup vertices.
std::vector<float> ffdVertices(const FfdKeys::Frame& key, const float* values,
                               const MeshAttachment* mesh, size_t vertexCount) {
    if (!key.hasVertices) return mesh ? mesh->vertices : std::vector<float>(vertexCount, 0.0f);
    std::vector<float> vertices(vertexCount, 0.0f);
    // Values that would land outside the attachment's vertices are left out rather than
    // written out of range: only values first to last are taken.
    const long start = key.offset;
    const long n = static_cast<long>(key.valueCount);
    const long first = std::max(0L, -start);
    const long last = std::min(n, static_cast<long>(vertexCount) - start);
    float* to = vertices.data();
    for (long k = first; k < last; ++k) to[start + k] = values[key.firstValue + static_cast<size_t>(k)];
    if (mesh) addSetup(mesh->vertices.data(), vertices.data(), vertexCount);
    return vertices;
}

}  // namespace

// The lookups of one read, built once per skeleton.
struct SkeletonJsonReader::Names {
    // Indexes a finished skeleton, for an animation that is read by itself and has no running read
    // whose index it could share.
    explicit Names(const SkeletonData& data) {
        for (size_t i = 0; i < data.bones.size(); ++i) bones.add(data.bones[i]->name, static_cast<int>(i));
        for (size_t i = 0; i < data.slots.size(); ++i) slots.add(data.slots[i]->name, static_cast<int>(i));
    }
    // Starts empty for readDocument(), which adds each bone and slot as it is read, because a
    // parent has to be found while the bones are still being loaded.
    Names() = default;
    NameIndex bones;
    NameIndex slots;
};

// The name is no literal here, so its length is measured at run time; the search is otherwise the
// same as that of item(). The name must not be null.
const Value& SkeletonJsonReader::Json_getItem_(const Value& value, const char* name) {
    return itemOf(value, name, static_cast<rapidjson::SizeType>(std::strlen(name)));
}

const char* SkeletonJsonReader::Json_getString_(const Value& value, const char* name, const char* defaultValue) {
    return stringValue(Json_getItem_(value, name), defaultValue);
}

float SkeletonJsonReader::Json_getFloat_(const Value& value, const char* name, float defaultValue) {
    return floatValue(Json_getItem_(value, name), defaultValue);
}

int SkeletonJsonReader::Json_getInt_(const Value& value, const char* name, int defaultValue) {
    return intValue(Json_getItem_(value, name), defaultValue);
}

float SkeletonJsonReader::toColor_(const char* text, int index) {
    if (index < 0 || index > 3) return -1.0f;
    return colorOf(text).c[index];
}

void SkeletonJsonReader::readCurve_(CurveTimeline& timeline, int frameIndex, const Value& frame) {
    readCurve(timeline, frameIndex, frame);
}

std::unique_ptr<SkeletonData> SkeletonJsonReader::read(const char* text, float scale, AttachmentLoader& loader) {
    SkeletonJson json(loader);
    // Must be set before the read, since readDocument() and readAnimation() both take the scale
    // from this object.
    json.scale = scale;
    return spSkeletonJson_readSkeletonData_(json, text);
}

std::unique_ptr<SkeletonData> SkeletonJsonReader::spSkeletonJson_readSkeletonData_(SkeletonJson& json,
                                                                                   const char* text) {
    // Parsed in place from a copy: one way of parsing for every caller.
    const size_t length = text ? std::strlen(text) : 0;
    // One byte more than the text, for the terminator; null text becomes a lone terminator. The
    // copy stays alive until readInPlace() has returned, which the document pointing into it
    // requires.
    std::unique_ptr<char[]> copy(new char[length + 1]);
    if (length) std::memcpy(copy.get(), text, length);
    copy[length] = '\0';
    return readInPlace(json, copy.get());
}

std::unique_ptr<SkeletonData> SkeletonJsonReader::readInPlace(SkeletonJson& json, char* text) {
    json.error.clear();
    char empty[] = "";
    SectionParser parser(text ? text : empty);
    auto invalid = [&parser]() -> std::unique_ptr<SkeletonData> {
        engine::log("ERROR Invalid skeleton JSON %s\n", parser.reason());
        return nullptr;
    };
    parser.skipSpace();
    if (parser.peek() != '{') {
        rapidjson::Document doc;
        if (!parser.root(doc)) return invalid();
        engine::log("ERROR not isObject");
        return nullptr;
    }

    // The root's members a section at a time, each first of its name in a document of
    // its own (any other member is checked and passed over), and each animation read as
    // soon as it is parsed, while its document is still in the cache, as a document of
    // the whole text would not be. When every section the animations name parts of came
    // first, as the editor writes them, one document serves every animation in turn.
    // Otherwise each animation keeps its document, read at once against the sections seen
    // so far; should one of those sections come after the animations, the reading starts
    // over once the text is parsed, with every section, the kept animations last.
    auto data = std::make_unique<SkeletonData>();
    Names names;
    ErrorLines errors(true);
    rapidjson::MemoryPoolAllocator<> sectionPool;
    std::unique_ptr<rapidjson::Document> sectionDocs[kSectionCount];
    bool seen[kSectionCount] = {};
    const Value* sections[kSectionCount];
    for (const Value*& section : sections) section = &nullValue();
    int partsRead = 0;  // 1 read, -1 failed
    auto readPartsOnce = [&] {
        if (partsRead == 0) partsRead = readParts(json, sections, *data, names, errors) ? 1 : -1;
        return partsRead > 0;
    };
    rapidjson::MemoryPoolAllocator<> animationPool;
    rapidjson::Document animationDoc(&animationPool);
    BoneKeys boneKeys;
    FfdKeys ffdKeys;
    // An animation kept to be read again: its document, and its bone and FFD timelines,
    // which the document does not hold.
    struct KeptAnimation {
        const char* name;
        std::unique_ptr<rapidjson::Document> doc;
        std::unique_ptr<BoneKeys> bones;
        std::unique_ptr<FfdKeys> ffd;
    };
    std::vector<KeptAnimation> keptAnimations;
    bool streamed = false;     // the animations were read as they were parsed
    bool readTooSoon = false;  // ... before a section they may name parts of
    auto streamAnimations = [&](bool keep) {
        parser.consume('{');
        parser.skipSpace();
        if (parser.consume('}')) return true;
        for (bool more = true; more;) {
            const char* name;
            rapidjson::SizeType length;
            if (!parser.memberName(name, length)) return false;
            rapidjson::Document* doc = &animationDoc;
            BoneKeys* bones = &boneKeys;
            FfdKeys* ffd = &ffdKeys;
            if (keep) {
                keptAnimations.push_back({name, std::make_unique<rapidjson::Document>(&sectionPool),
                                          std::make_unique<BoneKeys>(), std::make_unique<FfdKeys>()});
                doc = keptAnimations.back().doc.get();
                bones = keptAnimations.back().bones.get();
                ffd = keptAnimations.back().ffd.get();
            } else {
                boneKeys.clear();
            }
            ffd->clear(json.scale);
            // An animation's bone and FFD timelines need no document.
            if (!parser.value(*doc, 2, bones, ffd)) return false;
            if (readPartsOnce()) readAnimation(json, *doc, name, *data, names, errors, *bones, *ffd);
            if (!keep) {
                animationDoc.SetNull();
                animationPool.Clear();
            }
            if (!parser.memberEnd(more)) return false;
        }
        return true;
    };

    parser.consume('{');
    parser.skipSpace();
    bool parsed = true;
    if (!parser.consume('}')) {
        for (bool more = true; parsed && more;) {
            const char* name;
            rapidjson::SizeType length;
            if (!parser.memberName(name, length)) break;
            int section = sectionNamed(name, length);
            if (section >= 0 && seen[section]) section = -1;  // the first of a name counts
            if (section >= 0) seen[section] = true;
            if (section == kAnimations && parser.peek() == '{') {
                streamed = true;
                parsed = streamAnimations(!std::all_of(seen + kBones, seen + kAnimations, [](bool s) { return s; }));
            } else if (section >= 0) {
                readTooSoon = readTooSoon || (streamed && section != kSkeleton);
                sectionDocs[section] = std::make_unique<rapidjson::Document>(&sectionPool);
                parsed = parser.value(*sectionDocs[section], 1);
                sections[section] = sectionDocs[section].get();
            } else {
                parsed = parser.skipValue(1);
            }
            parsed = parsed && parser.memberEnd(more);
        }
    }
    if (parser.failed() || !parser.end()) return invalid();
    if (readTooSoon) {
        data = std::make_unique<SkeletonData>();
        names = Names();
        errors.clearHeld();
        partsRead = 0;
        if (readPartsOnce())
            for (const KeptAnimation& kept : keptAnimations)
                readAnimation(json, *kept.doc, kept.name, *data, names, errors, *kept.bones, *kept.ffd);
    }
    errors.release();  // the text parses: its errors stand
    if (!readPartsOnce()) return nullptr;
    // The header names nothing, so its place among the sections does not matter.
    const Value& skeletonMap = *sections[kSkeleton];
    if (!skeletonMap.IsArray()) {
        if (const char* hash = stringOf(skeletonMap, "hash", nullptr)) data->hash = hash;
        if (const char* version = stringOf(skeletonMap, "spine", nullptr)) data->version = version;
        data->width = floatOf(skeletonMap, "width", 0);
        data->height = floatOf(skeletonMap, "height", 0);
    }
    return data;
}

bool SkeletonJsonReader::readParts(SkeletonJson& json, const Value* const sections[], SkeletonData& data,
                                   Names& names, ErrorLines& errors) {
    const float scale = json.scale;
    AttachmentLoader& loader = json.attachmentLoader();

    auto boneNamed = [&](const char* boneName) -> const BoneData* {
        const int index = names.bones.find(boneName);
        return index < 0 ? nullptr : data.bones[static_cast<size_t>(index)].get();
    };
    const Value& bones = *sections[kBones];
    if (bones.IsArray()) {
        data.bones.reserve(bones.Size());
        for (const Value& boneMap : bones.GetArray()) {
            const BoneData* parent = nullptr;
            if (const char* parentName = stringOf(boneMap, "parent", nullptr)) {
                parent = boneNamed(parentName);
                if (!parent) {
                    errors.write("ERROR Parent bone not found: %s", parentName);
                    return false;
                }
            }
            auto bone = std::make_unique<BoneData>(stringOf(boneMap, "name", ""), parent);
            bone->length = floatOf(boneMap, "length", 0) * scale;
            bone->x = floatOf(boneMap, "x", 0) * scale;
            bone->y = floatOf(boneMap, "y", 0) * scale;
            bone->rotation = floatOf(boneMap, "rotation", 0);
            bone->scaleX = floatOf(boneMap, "scaleX", 1);
            bone->scaleY = floatOf(boneMap, "scaleY", 1);
            bone->inheritScale = intOf(boneMap, "inheritScale", 1) != 0;
            bone->inheritRotation = intOf(boneMap, "inheritRotation", 1) != 0;
            bone->flipX = intOf(boneMap, "flipX", 0) != 0;
            bone->flipY = intOf(boneMap, "flipY", 0) != 0;
            names.bones.add(bone->name, static_cast<int>(data.bones.size()));
            data.bones.push_back(std::move(bone));
        }
    }

    const Value& iks = *sections[kIk];
    if (iks.IsArray()) {
        data.ikConstraints.reserve(iks.Size());
        for (const Value& ikMap : iks.GetArray()) {
            auto ik = std::make_unique<IkConstraintData>(stringOf(ikMap, "name", ""));
            const Value& ikBones = item(ikMap, "bones");
            if (ikBones.IsArray()) {
                ik->bones.reserve(ikBones.Size());
                for (const Value& boneName : ikBones.GetArray()) {
                    const char* name = boneName.IsString() ? boneName.GetString() : "";
                    const BoneData* bone = boneNamed(name);
                    if (!bone) {
                        errors.write("ERROR IK bone not found: %s", name);
                        return false;
                    }
                    ik->bones.push_back(bone);
                }
            }
            const char* targetName = stringOf(ikMap, "target", "");
            ik->target = boneNamed(targetName);
            if (!ik->target) {
                errors.write("ERROR Target bone not found: %s", targetName);
                return false;
            }
            ik->bendDirection = intOf(ikMap, "bendPositive", 1) ? 1 : -1;
            ik->mix = floatOf(ikMap, "mix", 1);
            data.ikConstraints.push_back(std::move(ik));
        }
    }

    const Value& slots = *sections[kSlots];
    if (slots.IsArray()) {
        data.slots.reserve(slots.Size());
        for (const Value& slotMap : slots.GetArray()) {
            const char* boneName = stringOf(slotMap, "bone", "");
            const BoneData* bone = boneNamed(boneName);
            if (!bone) {
                errors.write("ERROR Slot bone not found: %s", boneName);
                return false;
            }
            auto slot = std::make_unique<SlotData>(stringOf(slotMap, "name", ""), *bone);
            if (const char* color = stringOf(slotMap, "color", nullptr)) readColor(color, *slot);
            if (const char* attachment = stringOf(slotMap, "attachment", nullptr)) slot->attachmentName = attachment;
            if (const char* blend = stringOf(slotMap, "blend", nullptr)) {
                if (std::strcmp(blend, "additive") == 0) slot->blendMode = BlendMode::Additive;
                else if (std::strcmp(blend, "multiply") == 0) slot->blendMode = BlendMode::Multiply;
                else if (std::strcmp(blend, "screen") == 0) slot->blendMode = BlendMode::Screen;
            }
            names.slots.add(slot->name, static_cast<int>(data.slots.size()));
            data.slots.push_back(std::move(slot));
        }
    }

    const Value& skins = *sections[kSkins];
    if (skins.IsObject()) {
        data.skins.reserve(skins.MemberCount());
        for (const auto& skinMember : skins.GetObject()) {
            const char* skinName = skinMember.name.GetString();
            data.skins.push_back(std::make_unique<Skin>(skinName));
            Skin& skin = *data.skins.back();
            if (std::strcmp(skinName, "default") == 0) data.defaultSkin = &skin;
            if (!skinMember.value.IsObject()) continue;
            for (const auto& slotMember : skinMember.value.GetObject()) {
                const int slotIndex = names.slots.find(slotMember.name.GetString());
                if (!slotMember.value.IsObject()) continue;
                for (const auto& attachmentMember : slotMember.value.GetObject()) {
                    const Value& map = attachmentMember.value;
                    const char* memberName = attachmentMember.name.GetString();
                    const char* name = stringOf(map, "name", memberName);
                    const char* path = stringOf(map, "path", name);
                    const char* typeText = stringOf(map, "type", "region");
                    AttachmentType type;
                    if (!attachmentTypeOf(typeText, type)) {
                        errors.write("ERROR Unknown attachment type: %s", typeText);
                        return false;
                    }
                    SkinnedCounts skinnedCounts;
                    if (type == AttachmentType::SkinnedMesh && !skinnedCounts.count(item(map, "vertices"))) {
                        errors.write("ERROR Invalid skinned mesh vertices: %s", name);
                        return false;
                    }
                    loader.clearError();
                    std::unique_ptr<Attachment> attachment = loader.newAttachment(skin, type, name, path);
                    if (!attachment) {
                        if (loader.hasError()) {
                            errors.write("ERROR  %s,%s", loader.error1().c_str(), loader.error2().c_str());
                            return false;
                        }
                        continue;
                    }
                    fillAttachment(*attachment, map, path, scale, skinnedCounts);
                    skin.addAttachment(slotIndex, memberName, std::move(attachment));
                }
            }
        }
    }

    const Value& events = *sections[kEvents];
    if (events.IsObject()) {
        data.events.reserve(events.MemberCount());
        for (const auto& eventMember : events.GetObject()) {
            auto event = std::make_unique<EventData>(eventMember.name.GetString());
            event->intValue = intOf(eventMember.value, "int", 0);
            event->floatValue = floatOf(eventMember.value, "float", 0);
            if (const char* text = stringOf(eventMember.value, "string", nullptr)) event->stringValue = text;
            data.events.push_back(std::move(event));
        }
    }

    return true;
}

Animation* SkeletonJsonReader::_spSkeletonJson_readAnimation_(SkeletonJson& json, const Value& map, const char* name,
                                                              SkeletonData& data) {
    ErrorLines errors(false);
    BoneKeys bones;
    FfdKeys ffd;
    ffd.clear(json.scale);
    return readAnimation(json, map, name, data, Names(data), errors, bones, ffd);
}

Animation* SkeletonJsonReader::readAnimation(SkeletonJson& json, const Value& map, const char* name,
                                             SkeletonData& data, const Names& names, ErrorLines& errors,
                                             BoneKeys& boneKeys, FfdKeys& ffdKeys) {
    const float scale = json.scale;
    // Bone and FFD timelines the parse did not gather are taken from the document the
    // same way.
    if (!boneKeys.gathered) {
        const Value& bones = item(map, "bones");
        if (bones.IsObject()) bones.Accept(boneKeys);
    }
    if (!ffdKeys.gathered) {
        const Value& ffd = item(map, "ffd");
        if (ffd.IsObject()) ffd.Accept(ffdKeys);
    }
    const Value& slots = item(map, "slots");
    const Value& ik = item(map, "ik");
    const Value& events = item(map, "events");
    const Value& flipX = item(map, "flipx");
    const Value& flipY = item(map, "flipy");
    const Value* drawOrder = &item(map, "drawOrder");
    if (drawOrder->IsNull()) drawOrder = &item(map, "draworder");

    size_t capacity = 0;
    for (const BoneKeys::Part& part : boneKeys.parts) capacity += part.members;
    if (slots.IsObject())
        for (const auto& m : slots.GetObject()) capacity += memberCountOf(m.value);
    capacity += memberCountOf(ik);
    for (const FfdKeys::Slot& slot : ffdKeys.slots) capacity += slot.members;
    // The top-level "flipx" and "flipy" only take room; they make no timeline.
    capacity += !drawOrder->IsNull() + !events.IsNull() + !flipX.IsNull() + !flipY.IsNull();

    data.animations.push_back(std::make_unique<Animation>(name, capacity));
    Animation& animation = *data.animations.back();
    std::pmr::memory_resource* const keys = animation.keyStore();
    // A failed read takes the animation out again on the way out, after the timeline
    // being read, whose keys are in the animation's store: made first, it goes last.
    struct DropUnlessKept {
        std::vector<std::unique_ptr<Animation>>& animations;
        bool kept = false;
        ~DropUnlessKept() {
            if (!kept) animations.pop_back();
        }
    } drop{data.animations};
    auto fail = [&errors](const char* format, const char* what) -> Animation* {
        errors.write(format, what);
        return nullptr;
    };
    auto add = [&animation](std::unique_ptr<Timeline> timeline) {
        animation.duration = std::max(animation.duration, timeline->lastFrameTime());
        animation.addTimeline(std::move(timeline));
    };

    // Slot timelines: each member of the group names a part and holds its
    // timelines by type, the type's index in `types`. An unknown part or type drops the
    // animation; `readTimeline(partIndex, type, frames)` reads one timeline's frames.
    auto readParts = [&](const Value& group, auto indexOf, const char* partNotFound,
                         std::initializer_list<const char*> types, const char* badType, auto readTimeline) {
        if (!group.IsObject()) return true;
        for (const auto& partMember : group.GetObject()) {
            const char* partName = partMember.name.GetString();
            const int index = indexOf(partName);
            if (index < 0) return fail(partNotFound, partName), false;
            if (!partMember.value.IsObject()) continue;
            for (const auto& timelineMember : partMember.value.GetObject()) {
                const char* typeName = timelineMember.name.GetString();
                const auto type = std::find_if(types.begin(), types.end(),
                                               [typeName](const char* t) { return sameText(t, typeName); });
                if (type == types.end()) return fail(badType, typeName), false;
                if (const Value* frames = framesOf(timelineMember.value))
                    readTimeline(index, static_cast<int>(type - types.begin()), *frames);
            }
        }
        return true;
    };
    // Appends a timeline keyed from the frames.
    auto addKeyed = [&add](auto timeline, const Value& frames, auto key) {
        keyFrames(*timeline, frames, key);
        add(std::move(timeline));
    };

    enum { kColor, kAttachment };
    const bool slotsRead = readParts(
        slots, [&names](const char* name) { return names.slots.find(name); }, "ERROR Slot not found: %s",
        {"color", "attachment"}, "ERROR Invalid timeline type for a slot: %s",
        [&](int slotIndex, int type, const Value& frames) {
            const int count = static_cast<int>(frames.Size());
            if (type == kColor) {
                auto timeline = makeTimeline<ColorTimeline>(keys, count);
                timeline->slotIndex = slotIndex;
                addKeyed(std::move(timeline), frames, [](ColorTimeline& t, int i, const Value& f) -> const Value& {
                    const auto [time, colorValue, curve] = membersOf(f, "time", "color", "curve");
                    const Rgba color = colorOf(stringValue(*colorValue, "ffffffff"));
                    t.setFrame(i, floatValue(*time, 0), color.c[0], color.c[1], color.c[2], color.c[3]);
                    return *curve;
                });
            } else {
                auto timeline = makeTimeline<AttachmentTimeline>(keys, count);
                timeline->slotIndex = slotIndex;
                addKeyed(std::move(timeline), frames, [](AttachmentTimeline& t, int i, const Value& f) {
                    t.setFrame(i, timeOf(f), stringOf(f, "name", ""));
                });
            }
        });
    if (!slotsRead) return nullptr;

    // Bone timelines, by bone and type in their order, each keyed from its gathered keys.
    const auto& parts = boneKeys.parts;
    const auto& tracks = boneKeys.tracks;
    for (size_t p = 0; p < parts.size(); ++p) {
        const int boneIndex = names.bones.find(parts[p].name);
        if (boneIndex < 0) return fail("ERROR Bone not found: %s", parts[p].name);
        const size_t tracksEnd = p + 1 < parts.size() ? parts[p + 1].firstTrack : tracks.size();
        for (size_t k = parts[p].firstTrack; k < tracksEnd; ++k) {
            const BoneKeys::Track& track = tracks[k];
            if (track.type == BoneKeys::kUnknown) return fail("ERROR Invalid timeline type for a bone: %s", track.typeName);
            if (track.frames == 0) continue;
            const int count = static_cast<int>(track.frames);
            const size_t stride = BoneKeys::stride(track.type);
            const float* values = boneKeys.values() + track.firstValue;
            // Appends the timeline with each key set by `setKey(timeline, i, its floats)`, and
            // a curve timeline's curves.
            auto keyed = [&](auto timeline, auto setKey) {
                timeline->boneIndex = boneIndex;
                for (int i = 0; i < count; ++i) setKey(*timeline, i, values + static_cast<size_t>(i) * stride);
                if constexpr (std::is_base_of_v<CurveTimeline, typename decltype(timeline)::element_type>) {
                    const size_t curvesEnd = k + 1 < tracks.size() ? tracks[k + 1].firstCurve : boneKeys.curves.size();
                    setCurves(*timeline, boneKeys.curves.data() + track.firstCurve, boneKeys.curves.data() + curvesEnd);
                }
                add(std::move(timeline));
            };
            switch (track.type) {
                case BoneKeys::kRotate:
                    keyed(makeTimeline<RotateTimeline>(keys, count),
                          [](RotateTimeline& t, int i, const float* v) { t.setFrame(i, v[0], v[1]); });
                    break;
                case BoneKeys::kTranslate:
                    keyed(makeTimeline<TranslateTimeline>(keys, count), [scale](TranslateTimeline& t, int i, const float* v) {
                        t.setFrame(i, v[0], v[1] * scale, v[2] * scale);
                    });
                    break;
                case BoneKeys::kScale:
                    keyed(makeTimeline<ScaleTimeline>(keys, count),
                          [](ScaleTimeline& t, int i, const float* v) { t.setFrame(i, v[0], v[1], v[2]); });
                    break;
                default:
                    keyed(makeTimeline<FlipTimeline>(keys, count, track.type == BoneKeys::kFlipX),
                          [](FlipTimeline& t, int i, const float* v) { t.setFrame(i, v[0], v[1] != 0.0f); });
                    break;
            }
        }
    }

    if (ik.IsObject()) {
        for (const auto& ikMember : ik.GetObject()) {
            const char* constraintName = ikMember.name.GetString();
            const int index = data.findIkConstraintIndex(constraintName);
            if (index < 0) return fail("ERROR IK constraint not found: %s", constraintName);
            const Value* frames = framesOf(ikMember.value);
            if (!frames) continue;
            auto timeline = makeTimeline<IkConstraintTimeline>(keys, static_cast<int>(frames->Size()));
            timeline->ikConstraintIndex = index;
            addKeyed(std::move(timeline), *frames, [](IkConstraintTimeline& t, int i, const Value& f) -> const Value& {
                const auto [time, mix, bendPositive, curve] = membersOf(f, "time", "mix", "bendPositive", "curve");
                t.setFrame(i, floatValue(*time, 0), floatValue(*mix, 1), intValue(*bendPositive, 1) ? 1 : -1);
                return *curve;
            });
        }
    }

    // FFD timelines, by skin, slot and attachment in their order, each keyed from its
    // gathered keys.
    const auto& skins = ffdKeys.skins;
    const auto& ffdSlots = ffdKeys.slots;
    const auto& ffdAttachments = ffdKeys.attachments;
    for (size_t s = 0; s < skins.size(); ++s) {
        const Skin* skin = data.findSkin(skins[s].name);
        if (!skin) return fail("ERROR Skin not found: %s", skins[s].name);
        const size_t slotsEnd = s + 1 < skins.size() ? skins[s + 1].firstSlot : ffdSlots.size();
        for (size_t sl = skins[s].firstSlot; sl < slotsEnd; ++sl) {
            const int slotIndex = names.slots.find(ffdSlots[sl].name);
            const size_t attachmentsEnd =
                sl + 1 < ffdSlots.size() ? ffdSlots[sl + 1].firstAttachment : ffdAttachments.size();
            for (size_t a = ffdSlots[sl].firstAttachment; a < attachmentsEnd; ++a) {
                const FfdKeys::Attachment& gathered = ffdAttachments[a];
                const Attachment* attachment = skin->getAttachment(slotIndex, gathered.name);
                if (!attachment) return fail("ERROR Attachment not found: %s", gathered.name);
                const MeshAttachment* mesh = attachment->type() == AttachmentType::Mesh
                                                 ? static_cast<const MeshAttachment*>(attachment)
                                                 : nullptr;
                size_t vertexCount = 0;
                if (mesh) vertexCount = mesh->vertices.size();
                else if (attachment->type() == AttachmentType::SkinnedMesh)
                    vertexCount = static_cast<const SkinnedMeshAttachment*>(attachment)->ffdValueCount();
                if (gathered.frames == 0) continue;
                const int count = static_cast<int>(gathered.frames);
                auto timeline = makeTimeline<FfdTimeline>(keys, count, static_cast<int>(vertexCount));
                timeline->slotIndex = slotIndex;
                timeline->attachment = attachment;
                for (int i = 0; i < count; ++i) {
                    const FfdKeys::Frame& key = ffdKeys.keys[gathered.firstKey + static_cast<size_t>(i)];
                    timeline->setFrame(i, key.time, ffdVertices(key, ffdKeys.values.data(), mesh, vertexCount));
                }
                const size_t curvesEnd = a + 1 < ffdAttachments.size() ? ffdAttachments[a + 1].firstCurve
                                                                       : ffdKeys.curves.size();
                setCurves(*timeline, ffdKeys.curves.data() + gathered.firstCurve, ffdKeys.curves.data() + curvesEnd);
                add(std::move(timeline));
            }
        }
    }

    if (const Value* frames = framesOf(*drawOrder)) {
        const int slotCount = static_cast<int>(data.slots.size());
        auto timeline = makeTimeline<DrawOrderTimeline>(keys, static_cast<int>(frames->Size()), slotCount);
        int i = 0;
        for (const Value& frame : frames->GetArray()) {
            const float time = timeOf(frame);
            const Value& offsets = item(frame, "offsets");
            if (!offsets.IsArray()) {
                timeline->setFrame(i++, time, {});
                continue;
            }
            std::vector<int> order(static_cast<size_t>(slotCount), -1);
            std::vector<int> unchanged;
            unchanged.reserve(static_cast<size_t>(slotCount));
            int original = 0;
            for (const Value& offsetMap : offsets.GetArray()) {
                const char* slotName = stringOf(offsetMap, "slot", "");
                const int slotIndex = names.slots.find(slotName);
                if (slotIndex < 0) return fail("ERROR Slot not found: %s", slotName);
                while (original < slotIndex) unchanged.push_back(original++);
                const long position = static_cast<long>(slotIndex) + intOf(offsetMap, "offset", 0);
                if (position < 0 || position >= slotCount || order[static_cast<size_t>(position)] != -1)
                    return fail("ERROR Invalid draw order offset: %s", slotName);
                order[static_cast<size_t>(position)] = slotIndex;
                original = std::max(original, slotIndex + 1);
            }
            while (original < slotCount) unchanged.push_back(original++);
            for (int k = slotCount - 1; k >= 0; --k) {
                if (order[static_cast<size_t>(k)] != -1) continue;
                if (unchanged.empty()) return fail("ERROR Invalid draw order offsets: %s", name);
                order[static_cast<size_t>(k)] = unchanged.back();
                unchanged.pop_back();
            }
            // Offsets out of setup order can name a slot twice; such an order is refused.
            std::vector<char> seen(static_cast<size_t>(slotCount), 0);
            for (int index : order) {
                if (seen[static_cast<size_t>(index)]) return fail("ERROR Invalid draw order offsets: %s", name);
                seen[static_cast<size_t>(index)] = 1;
            }
            timeline->setFrame(i++, time, std::move(order));
        }
        add(std::move(timeline));
    }

    if (const Value* frames = framesOf(events)) {
        auto timeline = makeTimeline<EventTimeline>(keys, static_cast<int>(frames->Size()));
        int i = 0;
        for (const Value& frame : frames->GetArray()) {
            const char* eventName = stringOf(frame, "name", "");
            const EventData* eventData = data.findEvent(eventName);
            if (!eventData) return fail("ERROR Event not found: %s", eventName);
            auto event = std::make_unique<Event>(*eventData);
            event->intValue = intOf(frame, "int", eventData->intValue);
            event->floatValue = floatOf(frame, "float", eventData->floatValue);
            if (const char* text = stringOf(frame, "string", nullptr)) event->stringValue = text;
            timeline->setFrame(i++, std::move(event), timeOf(frame));
        }
        add(std::move(timeline));
    }
    drop.kept = true;
    return &animation;
}
