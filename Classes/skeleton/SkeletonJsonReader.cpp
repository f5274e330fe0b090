// Builds skeleton data from skeleton JSON, parsed a section and an animation at a time,
// the bone and FFD keys of an animation gathered from the parser's events.
// Sections and values are taken only when their JSON type is the expected one; integers
// and numbers are told apart by how the JSON writes them. Every error is one "ERROR ..." line in the engine's log: structural
// errors fail the whole read, errors inside an animation drop only that animation.
// Stateless; runs on the reading thread.
#include "skeleton/SkeletonJsonReader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include "engine/base/Log.h"
#include "skeleton/AttachmentTimeline.h"
#include "skeleton/BoundingBoxAttachment.h"
#include "skeleton/ColorTimeline.h"
#include "skeleton/DrawOrderTimeline.h"
#include "skeleton/EventTimeline.h"
#include "skeleton/FfdTimeline.h"
#include "skeleton/FlipTimeline.h"
#include "skeleton/IkConstraintTimeline.h"
#include "skeleton/MeshAttachment.h"
#include "skeleton/RegionAttachment.h"
#include "skeleton/RotateTimeline.h"
#include "skeleton/ScaleTimeline.h"
#include "skeleton/SkeletonMath.h"
#include "skeleton/SkinnedMeshAttachment.h"
#include "skeleton/TranslateTimeline.h"

using rapidjson::Value;
using namespace skeleton;

namespace {

// A number taken as a signed 32-bit integer (larger integers keep their low 32 bits).
inline int32_t asInt32(const Value& v) {
    if (v.IsInt()) return v.GetInt();
    if (v.IsUint()) return static_cast<int32_t>(v.GetUint());
    if (v.IsInt64()) return static_cast<int32_t>(v.GetInt64());
    if (v.IsUint64()) return static_cast<int32_t>(v.GetUint64());
    return 0;
}

// An array element read as a number: its floating-point value, else its integer.
inline double elementNumber(const Value& v) {
    if (v.IsDouble()) return v.GetDouble();
    if (v.IsNumber()) return asInt32(v);
    return 0.0;
}

// An array element read as an integer: 0 unless the JSON writes an integer.
int elementInt(const Value& v) { return v.IsInt() ? v.GetInt() : 0; }

const Value kNull;
inline const Value& nullValue() { return kNull; }

// The first member of that name, as RapidJSON's FindMember finds it; null when missing.
// Lengths are compared first; names known at compile time pass their length as a constant.
inline __attribute__((always_inline)) const Value& itemOf(const Value& value, const char* name,
                                                          rapidjson::SizeType length) {
    if (!value.IsObject()) return nullValue();
    for (auto m = value.MemberBegin(), end = value.MemberEnd(); m != end; ++m) {
        if (m->name.GetStringLength() == length && std::memcmp(m->name.GetString(), name, length) == 0)
            return m->value;
    }
    return nullValue();
}

template <size_t N>
inline __attribute__((always_inline)) const Value& item(const Value& value, const char (&name)[N]) {
    return itemOf(value, name, N - 1);
}

inline const char* stringValue(const Value& v, const char* defaultValue) {
    return v.IsString() ? v.GetString() : defaultValue;
}

inline float floatValue(const Value& v, float defaultValue) {
    if (v.IsDouble()) return static_cast<float>(v.GetDouble());
    if (v.IsNumber()) return static_cast<float>(asInt32(v));
    // Missing, null, and values that are no number at all.
    return defaultValue;
}

inline int intValue(const Value& v, int defaultValue) {
    if (v.IsInt()) return v.GetInt();
    if (v.IsBool()) return v.GetBool() ? 1 : 0;
    return defaultValue;
}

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
    out.resize(array.Size());
    T* to = out.data();
    for (const Value& v : array.GetArray()) *to++ = read(v);
}

void readNumbers(const Value& array, float scale, std::vector<float>& out) {
    readArray(array, out, [scale](const Value& v) { return static_cast<float>(elementNumber(v) * scale); });
}

void readNumbers(const Value& array, std::vector<float>& out) {
    readArray(array, out, [](const Value& v) { return static_cast<float>(elementNumber(v)); });
}

void readInts(const Value& array, std::vector<int>& out) { readArray(array, out, elementInt); }

template <typename T>
void readColor(const char* text, T& target) {
    target.r = SkeletonJsonReader::toColor_(text, 0);
    target.g = SkeletonJsonReader::toColor_(text, 1);
    target.b = SkeletonJsonReader::toColor_(text, 2);
    target.a = SkeletonJsonReader::toColor_(text, 3);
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

inline float timeOf(const Value& frame) { return floatOf(frame, "time", 0); }

// strcmp(a, b) == 0 for the short names of the format, without a call.
inline bool sameText(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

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
    return member.IsArray() && !member.Empty() ? &member : nullptr;
}

// A frame's curve other than linear, as gathered from a parse.
struct CurveKey {
    int frame;
    bool bezier;  // else stepped
    float c[4];
};

// A key's "curve" as the events of its value give it, as readCurveValue() takes it from a
// document: the text "stepped", or an array of four elements (numbers as such, anything
// else 0) for a Bezier curve; anything else keeps the key linear.
struct KeyCurve {
    enum Shape { kLinear, kStepped, kBezier };
    void reset() { shape_ = kLinear; }
    void text(const char* text) {
        if (std::strcmp(text, "stepped") == 0) shape_ = kStepped;
    }
    void startArray() { elements_ = 0; }
    void element(double d) {
        if (elements_ < 4) c_[elements_] = static_cast<float>(d);
        ++elements_;
    }
    void endArray(rapidjson::SizeType elements) {
        if (elements == 4) shape_ = kBezier;
    }
    // Appends frame `frame`'s curve unless it is linear.
    void addTo(std::vector<CurveKey>& curves, int frame) const {
        if (shape_ == kStepped) curves.push_back({frame, false, {}});
        else if (shape_ == kBezier) curves.push_back({frame, true, {c_[0], c_[1], c_[2], c_[3]}});
    }

private:
    Shape shape_ = kLinear;
    rapidjson::SizeType elements_ = 0;
    float c_[4] = {};
};

// Sets curves [first, last) of a gathered timeline on the timeline made of it.
void setCurves(CurveTimeline& timeline, const CurveKey* first, const CurveKey* last) {
    for (; first != last; ++first) {
        if (first->bezier) timeline.setCurve(first->frame, first->c[0], first->c[1], first->c[2], first->c[3]);
        else timeline.setStepped(first->frame);
    }
}

}  // namespace

// The bone timelines of one animation, gathered from the events of a parse (or of a
// document's Accept) in flat lists, so that the parser needs to build no document of them:
// the bones and timeline types in order, as the animation reads them, and each key as a
// walk of its frame takes it: the first member of each name, a number as its
// floating-point value or else as a signed 32-bit integer, flags as integers or booleans,
// defaults for the rest. The events begin with the object of the bones.
struct SkeletonJsonReader::BoneKeys {
    enum Type { kRotate, kTranslate, kScale, kFlipX, kFlipY, kUnknown };
    struct Part {
        const char* name;
        size_t firstTrack;
        size_t members;  // of its object; 0 when it is none
    };
    struct Track {
        Type type;
        const char* typeName;
        size_t frames;  // 0 when not an array
        size_t firstValue;
        size_t firstCurve;
    };
    // Floats a key holds: time and one value, or time, x and y.
    static size_t stride(Type type) { return type == kTranslate || type == kScale ? 3 : 2; }

    std::vector<Part> parts;
    std::vector<Track> tracks;
    std::vector<CurveKey> curves;
    bool gathered = false;  // the events of a bones object came
    // The tracks' keys one after another, stride() floats each.
    const float* values() const { return values_.data(); }

    void clear() {
        parts.clear();
        tracks.clear();
        curves.clear();
        gathered = false;
        valuesUsed_ = 0;
        level_ = kStart;
    }

    bool Null() { return scalar(0.0); }
    bool Bool(bool b) {
        if (level_ == kFrame) {
            if (member_ == kFlag) frame_[1] = b ? 1.0f : 0.0f;
            return true;
        }
        return scalar(0.0);
    }
    bool Int(int i) { return number(i, true); }
    bool Uint(unsigned u) { return number(static_cast<int32_t>(u), u <= INT32_MAX); }
    bool Int64(int64_t i) { return number(static_cast<int32_t>(i), i >= INT32_MIN && i <= INT32_MAX); }
    bool Uint64(uint64_t u) { return number(static_cast<int32_t>(u), u <= INT32_MAX); }
    bool Double(double d) {
        if (level_ == kFrame) {
            if (member_ <= kSecond) frame_[member_] = static_cast<float>(d);
            return true;
        }
        return scalar(d);
    }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return scalar(0.0); }
    bool String(const char* text, rapidjson::SizeType, bool) {
        if (level_ == kFrame) {
            if (member_ == kCurveMember) curve_.text(text);
            return true;
        }
        return scalar(0.0);
    }
    bool Key(const char* name, rapidjson::SizeType length, bool) {
        if (level_ == kFrame) {
            member_ = frameMember(name, length);
        } else if (level_ == kPart) {
            type_ = typeNamed(name);
            tracks.push_back({type_, name, 0, valuesUsed_, curves.size()});
        } else if (level_ == kBones) {
            parts.push_back({name, tracks.size(), 0});
        }
        return true;
    }
    bool StartObject() {
        switch (level_) {
            case kFrames:
                beginFrame();
                level_ = kFrame;
                break;
            case kSkip: ++skipDepth_; break;
            case kStart: level_ = kBones, gathered = true; break;
            case kBones: level_ = kPart; break;
            default: skip(); break;
        }
        return true;
    }
    bool EndObject(rapidjson::SizeType members) {
        switch (level_) {
            case kFrame:
                endFrame();
                level_ = kFrames;
                break;
            case kSkip: unskip(); break;
            case kPart:
                parts.back().members = members;
                level_ = kBones;
                break;
            case kBones: level_ = kStart; break;
            default: break;
        }
        return true;
    }
    bool StartArray() {
        if (level_ == kFrame && member_ == kCurveMember) {
            level_ = kCurve;
            curve_.startArray();
        } else if (level_ == kSkip) {
            ++skipDepth_;
        } else if (level_ == kPart) {
            level_ = kFrames;
            frameIndex_ = 0;
        } else {
            skip();
        }
        return true;
    }
    bool EndArray(rapidjson::SizeType elements) {
        if (level_ == kCurve) {
            curve_.endArray(elements);
            level_ = kFrame;
        } else if (level_ == kSkip) {
            unskip();
        } else if (level_ == kFrames) {
            tracks.back().frames = elements;
            level_ = kPart;
        }
        return true;
    }

private:
    // Where the events are: before the bones' object, in it (at a bone's value), in a bone's
    // object (at a timeline's value), in a timeline's frames, in a frame, in a curve's
    // array, or in a value passed over.
    enum Level { kStart, kBones, kPart, kFrames, kFrame, kCurve, kSkip };
    // Which of a frame's values the next event is: time, first or second value, a flip's
    // flag, the curve; none for members not read or named before.
    enum Member { kTime = 0, kFirst = 1, kSecond = 2, kFlag, kCurveMember, kNone };

    static Type typeNamed(const char* name) {
        static constexpr const char* kTypes[] = {"rotate", "translate", "scale", "flipX", "flipY"};
        for (int t = 0; t < kUnknown; ++t)
            if (sameText(kTypes[t], name)) return static_cast<Type>(t);
        return kUnknown;
    }
    Member frameMember(const char* name, rapidjson::SizeType length) {
        // The names a key may hold, "time", "angle", "x", "y", "curve", and what each is to a
        // timeline of each type.
        static constexpr Member kMembers[kUnknown + 1][5] = {
            {kTime, kFirst, kNone, kNone, kCurveMember},   {kTime, kNone, kFirst, kSecond, kCurveMember},
            {kTime, kNone, kFirst, kSecond, kCurveMember}, {kTime, kNone, kFlag, kNone, kNone},
            {kTime, kNone, kNone, kFlag, kNone},           {kNone, kNone, kNone, kNone, kNone}};
        int id;
        if (length == 4) id = std::memcmp(name, "time", 4) == 0 ? 0 : -1;
        else if (length == 1) id = name[0] == 'x' ? 2 : name[0] == 'y' ? 3 : -1;
        else if (length == 5) id = std::memcmp(name, "curve", 5) == 0 ? 4 : std::memcmp(name, "angle", 5) == 0 ? 1 : -1;
        else id = -1;
        if (id < 0) return kNone;
        const Member m = kMembers[type_][id];
        const unsigned bit = 1u << m;
        if (m == kNone || (seen_ & bit)) return kNone;  // the first of a name counts
        seen_ |= bit;
        return m;
    }
    // A scalar outside a frame's members: a curve's element, a frame's element (a key of
    // defaults), else passed over.
    bool scalar(double element) {
        if (level_ == kCurve) curve_.element(element);
        else if (level_ == kFrames) beginFrame(), endFrame();
        return true;
    }
    // An integer: its low 32 bits as a value, a flag only when it is in range.
    bool number(int32_t i, bool isInt) {
        if (level_ != kFrame) return scalar(static_cast<double>(i));
        if (member_ <= kSecond) frame_[member_] = static_cast<float>(i);
        else if (member_ == kFlag && isInt) frame_[1] = i != 0 ? 1.0f : 0.0f;
        return true;
    }
    // An object or array where none is read: passed over; a frame's element still makes a
    // key of defaults, and a curve's element counts as 0.
    void skip() {
        if (level_ == kFrames) beginFrame(), endFrame();
        else if (level_ == kCurve) curve_.element(0.0);
        skipFrom_ = level_;
        skipDepth_ = 1;
        level_ = kSkip;
    }
    void unskip() {
        if (--skipDepth_ == 0) level_ = skipFrom_;
    }
    void beginFrame() {
        if (valuesUsed_ + 3 > values_.size()) values_.resize(std::max<size_t>(values_.size() * 2, 1024));
        frame_ = values_.data() + valuesUsed_;
        frame_[0] = frame_[1] = frame_[2] = 0.0f;
        seen_ = 0;
        curve_.reset();
        member_ = kNone;
    }
    void endFrame() {
        valuesUsed_ += stride(type_);
        curve_.addTo(curves, frameIndex_);
        ++frameIndex_;
    }

    Level level_ = kStart;
    Level skipFrom_ = kStart;
    int skipDepth_ = 0;  // containers open in the value passed over
    Type type_ = kUnknown;  // of the track being gathered
    int frameIndex_ = 0;
    Member member_ = kNone;
    unsigned seen_ = 0;  // the frame's members taken, by bit
    float* frame_ = nullptr;  // the key being gathered, in values_
    KeyCurve curve_;
    std::vector<float> values_;  // grown, never shrunk: values_[0, valuesUsed_) hold keys
    size_t valuesUsed_ = 0;
};


// The FFD (deform) timelines of one animation, gathered from the events of a parse (or of
// a document's Accept) in flat lists as the bone timelines are: skins, their slots and
// those slots' attachments in order, and per key its time, its offset, and its vertices
// as the values to set from the offset on, already scaled; each taken as a walk of the
// frame takes it (the first member of each name, a number as its floating-point value or
// else as a signed 32-bit integer, an offset only as an integer in range or a boolean;
// anything else in the vertices 0). The events begin with the object of the skins.
struct SkeletonJsonReader::FfdKeys {
    struct Skin {
        const char* name;
        size_t firstSlot;  // its slots are those of an object alone
    };
    struct Slot {
        const char* name;
        size_t firstAttachment;
        size_t members;  // of its object; 0 when it is none
    };
    struct Attachment {
        const char* name;
        size_t frames;  // 0 when not an array
        size_t firstKey;
        size_t firstCurve;
    };
    struct Frame {
        float time;
        int offset;
        bool hasVertices;  // an array of them
        size_t firstValue;
        size_t valueCount;
    };

    std::vector<Skin> skins;
    std::vector<Slot> slots;
    std::vector<Attachment> attachments;
    std::vector<Frame> keys;
    std::vector<CurveKey> curves;
    std::vector<float> values;  // the keys' vertices one after another
    bool gathered = false;      // the events of an ffd object came

    // Empties the lists for an animation read at `scale`.
    void clear(float scale) {
        skins.clear();
        slots.clear();
        attachments.clear();
        keys.clear();
        curves.clear();
        values.clear();
        gathered = false;
        scale_ = scale;
        level_ = kStart;
    }

    bool Null() { return other(); }
    bool Bool(bool b) {
        if (level_ != kKey) return other();
        if (member_ == kOffsetMember) key_.offset = b ? 1 : 0;
        return true;
    }
    bool Int(int i) { return number(i, true); }
    bool Uint(unsigned u) { return number(static_cast<int32_t>(u), u <= INT32_MAX); }
    bool Int64(int64_t i) { return number(static_cast<int32_t>(i), i >= INT32_MIN && i <= INT32_MAX); }
    bool Uint64(uint64_t u) { return number(static_cast<int32_t>(u), u <= INT32_MAX); }
    bool Double(double d) {
        if (level_ == kVertices) values.push_back(static_cast<float>(d * scale_));
        else if (level_ == kKey) {
            if (member_ == kTimeMember) key_.time = static_cast<float>(d);
        } else if (level_ == kCurve) curve_.element(d);
        else return other();
        return true;
    }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return other(); }
    bool String(const char* text, rapidjson::SizeType, bool) {
        if (level_ != kKey) return other();
        if (member_ == kCurveMember) curve_.text(text);
        return true;
    }
    bool Key(const char* name, rapidjson::SizeType length, bool) {
        switch (level_) {
            case kKey: member_ = keyMember(name, length); break;
            case kAttachments: attachments.push_back({name, 0, keys.size(), curves.size()}); break;
            case kSlots: slots.push_back({name, attachments.size(), 0}); break;
            case kSkins: skins.push_back({name, slots.size()}); break;
            default: break;
        }
        return true;
    }
    bool StartObject() {
        switch (level_) {
            case kFrames:
                beginKey();
                level_ = kKey;
                break;
            case kSkip: ++skipDepth_; break;
            case kStart: level_ = kSkins, gathered = true; break;
            case kSkins: level_ = kSlots; break;
            case kSlots: level_ = kAttachments; break;
            default: skip(); break;
        }
        return true;
    }
    bool EndObject(rapidjson::SizeType members) {
        switch (level_) {
            case kKey:
                endKey();
                level_ = kFrames;
                break;
            case kSkip: unskip(); break;
            case kAttachments:
                slots.back().members = members;
                level_ = kSlots;
                break;
            case kSlots: level_ = kSkins; break;
            case kSkins: level_ = kStart; break;
            default: break;
        }
        return true;
    }
    bool StartArray() {
        if (level_ == kKey && member_ == kVerticesMember) {
            level_ = kVertices;
            key_.hasVertices = true;
            key_.firstValue = values.size();
        } else if (level_ == kKey && member_ == kCurveMember) {
            level_ = kCurve;
            curve_.startArray();
        } else if (level_ == kSkip) {
            ++skipDepth_;
        } else if (level_ == kAttachments) {
            level_ = kFrames;
            frameIndex_ = 0;
        } else {
            skip();
        }
        return true;
    }
    bool EndArray(rapidjson::SizeType elements) {
        switch (level_) {
            case kVertices:
                key_.valueCount = values.size() - key_.firstValue;
                level_ = kKey;
                break;
            case kCurve:
                curve_.endArray(elements);
                level_ = kKey;
                break;
            case kSkip: unskip(); break;
            case kFrames:
                attachments.back().frames = elements;
                level_ = kAttachments;
                break;
            default: break;
        }
        return true;
    }

private:
    // Where the events are: before the skins' object, in it (at a skin's value), in a
    // skin's object (at a slot's value), in a slot's object (at an attachment's value), in
    // an attachment's frames, in a frame, in its vertices, in its curve's array, or in a
    // value passed over.
    enum Level { kStart, kSkins, kSlots, kAttachments, kFrames, kKey, kVertices, kCurve, kSkip };
    // Which of a key's values the next event is; none for members not read or named before.
    enum Member { kTimeMember, kOffsetMember, kVerticesMember, kCurveMember, kNone };

    Member keyMember(const char* name, rapidjson::SizeType length) {
        Member m;
        if (length == 4 && std::memcmp(name, "time", 4) == 0) m = kTimeMember;
        else if (length == 6 && std::memcmp(name, "offset", 6) == 0) m = kOffsetMember;
        else if (length == 8 && std::memcmp(name, "vertices", 8) == 0) m = kVerticesMember;
        else if (length == 5 && std::memcmp(name, "curve", 5) == 0) m = kCurveMember;
        else return kNone;
        const unsigned bit = 1u << m;
        if (seen_ & bit) return kNone;  // the first of a name counts
        seen_ |= bit;
        return m;
    }
    // An integer: its low 32 bits as a value, an offset only when it is in range.
    bool number(int32_t i, bool isInt) {
        if (level_ == kVertices) values.push_back(static_cast<float>(static_cast<double>(i) * scale_));
        else if (level_ == kKey) {
            if (member_ == kTimeMember) key_.time = static_cast<float>(i);
            else if (member_ == kOffsetMember && isInt) key_.offset = i;
        } else if (level_ == kCurve) curve_.element(static_cast<double>(i));
        else return other();
        return true;
    }
    // A value other than a number where numbers are read: 0 in the vertices and in a
    // curve's array, a key of defaults in the frames; else passed over.
    bool other() {
        if (level_ == kVertices) values.push_back(static_cast<float>(0.0 * scale_));
        else if (level_ == kCurve) curve_.element(0.0);
        else if (level_ == kFrames) beginKey(), endKey();
        return true;
    }
    // An object or array where none is read: passed over, counting as other() does.
    void skip() {
        other();
        skipFrom_ = level_;
        skipDepth_ = 1;
        level_ = kSkip;
    }
    void unskip() {
        if (--skipDepth_ == 0) level_ = skipFrom_;
    }
    void beginKey() {
        key_ = {0.0f, 0, false, values.size(), 0};
        seen_ = 0;
        curve_.reset();
        member_ = kNone;
    }
    void endKey() {
        keys.push_back(key_);
        curve_.addTo(curves, frameIndex_);
        ++frameIndex_;
    }

    float scale_ = 1.0f;
    Level level_ = kStart;
    Level skipFrom_ = kStart;
    int skipDepth_ = 0;  // containers open in the value passed over
    int frameIndex_ = 0;
    Member member_ = kNone;
    unsigned seen_ = 0;  // the key's members taken, by bit
    Frame key_{};
    KeyCurve curve_;
};

namespace {

// Sizes of the unpacked skinned vertices: per vertex a bone count n, then n quadruples
// (bone, x, y, weight). False when a group runs past the end of the array or has a
// negative count.
struct SkinnedCounts {
    size_t bones = 0;
    size_t weights = 0;
};

bool countSkinnedVertices(const Value& array, SkinnedCounts& counts) {
    counts = SkinnedCounts();
    if (!array.IsArray()) return true;
    const size_t size = array.Size();
    for (size_t i = 0; i < size;) {
        int n = truncateToInt(elementNumber(array[static_cast<rapidjson::SizeType>(i)]));
        if (n < 0 || i + 1 + 4 * static_cast<size_t>(n) > size) return false;
        counts.bones += static_cast<size_t>(n) + 1;
        counts.weights += 3 * static_cast<size_t>(n);
        i += 1 + 4 * static_cast<size_t>(n);
    }
    return true;
}

// Fills the bone array (n, then n bone indices, each truncated to an integer within the
// int range; the runtime skips indices of no bone) and the weight array (x, y scaled,
// weight) of counted, valid skinned vertices.
void readSkinnedVertices(const Value& array, float scale, const SkinnedCounts& counts, SkinnedMeshAttachment& mesh) {
    mesh.bones.resize(counts.bones);
    mesh.weights.resize(counts.weights);
    if (!array.IsArray()) return;
    int* bones = mesh.bones.data();
    float* weights = mesh.weights.data();
    const Value* v = array.Begin();
    const Value* end = array.End();
    while (v < end) {
        int n = truncateToInt(elementNumber(*v++));
        *bones++ = n;
        for (int k = 0; k < n; ++k, v += 4) {
            *bones++ = truncateToInt(elementNumber(v[0]));
            *weights++ = static_cast<float>(elementNumber(v[1]) * scale);
            *weights++ = static_cast<float>(elementNumber(v[2]) * scale);
            *weights++ = static_cast<float>(elementNumber(v[3]));
        }
    }
}

// The text parsed in place: RapidJSON's in-place stream, whose space between tokens the
// parser passes over with the SkipWhitespace below, found for this type by argument
// lookup and always inline. For RapidJSON's own stream the compiler decides that by the
// size of everything around the parse, and any change to the reader could make it a call
// per token (3.2 million instructions a 3 MB load, and 10% slower).
struct InsituText : rapidjson::InsituStringStream {
    explicit InsituText(char* text) : rapidjson::InsituStringStream(text) {}
};

// JSON's four space characters, as RapidJSON's own SkipWhitespace passes them over.
inline __attribute__((always_inline)) void SkipWhitespace(InsituText& text) {
    const char* p = text.src_;
    while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t') ++p;
    text.src_ = const_cast<char*>(p);
}

}  // namespace

namespace rapidjson {
// Copied to a local while parsed, as RapidJSON's own in-place stream is.
template <>
struct StreamTraits<InsituText> {
    enum { copyOptimization = 1 };
};
}  // namespace rapidjson

namespace {

// Nesting the format never comes near (an FFD key's vertices lie nine levels down).
// Deeper text is refused, so that no input can exhaust the stack of the parse.
constexpr int kMaxDepth = 64;

// Builds a document from the parser's events, stopping the parse at an object or array
// nested deeper than kMaxDepth, counted from the root; the events' value starts `depth`
// levels down. Given `bones` and `ffd`, the events of the first member named "bones" of
// that value, and of the first named "ffd", each when it is an object, go there instead
// of into the document. (The one handler of the parse: each more would be another copy of
// the parser, which the compiler then inlines less.)
class DepthBoundHandler {
public:
    DepthBoundHandler(rapidjson::Document& target, int depth, SkeletonJsonReader::BoneKeys* bones,
                      SkeletonJsonReader::FfdKeys* ffd)
        : target_(target), bones_(bones), ffd_(ffd), depth_(depth), membersDepth_(depth + 1),
          watched_(bones ? kWatchBones | kWatchFfd : 0) {}
    bool tooDeep() const { return tooDeep_; }

    bool Null() { return send([](auto& to) { return to.Null(); }); }
    bool Bool(bool b) { return send([b](auto& to) { return to.Bool(b); }); }
    bool Int(int i) { return send([i](auto& to) { return to.Int(i); }); }
    bool Uint(unsigned u) { return send([u](auto& to) { return to.Uint(u); }); }
    bool Int64(int64_t i) { return send([i](auto& to) { return to.Int64(i); }); }
    bool Uint64(uint64_t u) { return send([u](auto& to) { return to.Uint64(u); }); }
    bool Double(double d) { return send([d](auto& to) { return to.Double(d); }); }
    bool RawNumber(const char* str, rapidjson::SizeType length, bool copy) {
        return send([=](auto& to) { return to.RawNumber(str, length, copy); });
    }
    bool String(const char* str, rapidjson::SizeType length, bool copy) {
        return send([=](auto& to) { return to.String(str, length, copy); });
    }
    bool Key(const char* str, rapidjson::SizeType length, bool copy) {
        if (route_ == kBones) return bones_->Key(str, length, copy);
        if (route_ == kFfd) return ffd_->Key(str, length, copy);
        if (watched_ && depth_ == membersDepth_) {
            unsigned name = 0;
            if (length == 5 && std::memcmp(str, "bones", 5) == 0) name = kWatchBones;
            else if (length == 3 && std::memcmp(str, "ffd", 3) == 0) name = kWatchFfd;
            if (watched_ & name) {
                watched_ &= ~name;  // the first of a name counts
                route_ = kPending;
                pendingTo_ = name == kWatchBones ? kBones : kFfd;
                pending_ = {str, length, copy};
                return true;
            }
        }
        return target_.Key(str, length, copy);
    }
    bool StartObject() {
        if (!enter()) return false;
        if (route_ == kPending) route_ = pendingTo_;
        return send([](auto& to) { return to.StartObject(); });
    }
    inline __attribute__((always_inline)) bool EndObject(rapidjson::SizeType members) {
        --depth_;
        switch (route_) {
            case kBones: return gathered(), bones_->EndObject(members);
            case kFfd: return gathered(), ffd_->EndObject(members);
            default:
                // The members that went to the bones or the FFD keys are not in the document.
                if (depth_ == membersDepth_ - 1) members -= diverted_;
                return target_.EndObject(members);
        }
    }
    bool StartArray() { return enter() && send([](auto& to) { return to.StartArray(); }); }
    bool EndArray(rapidjson::SizeType elements) {
        --depth_;  // an array's end never follows a held name
        switch (route_) {
            case kBones: return bones_->EndArray(elements);
            case kFfd: return ffd_->EndArray(elements);
            default: return target_.EndArray(elements);
        }
    }

private:
    // Where the events go: the document, holding a watched name back until its value
    // shows whether it is an object, to the bones, or to the FFD keys; the document again
    // once those are gathered.
    enum Route { kDocument, kPending, kBones, kFfd };
    // The names still watched for among the value's members.
    enum Watch : unsigned { kWatchBones = 1, kWatchFfd = 2 };
    struct HeldKey {
        const char* str;
        rapidjson::SizeType length;
        bool copy;
    };

    // Hands an event to where it goes; a value other than an object after a held name
    // goes into the document with that name, as any other member.
    template <class Event>
    inline __attribute__((always_inline)) bool send(Event event) {
        if (route_ == kPending) {
            route_ = kDocument;
            target_.Key(pending_.str, pending_.length, pending_.copy);  // a document takes every name
        }
        switch (route_) {
            case kBones: return event(*bones_);
            case kFfd: return event(*ffd_);
            default: return event(target_);
        }
    }
    // At an object's end while gathering: the document's again after the gathered value.
    void gathered() {
        if (depth_ == membersDepth_) route_ = kDocument, ++diverted_;
    }
    bool enter() {
        if (++depth_ <= kMaxDepth) return true;
        tooDeep_ = true;
        return false;
    }
    rapidjson::Document& target_;
    SkeletonJsonReader::BoneKeys* bones_;
    SkeletonJsonReader::FfdKeys* ffd_;
    int depth_;
    const int membersDepth_;  // depth of the events' value's members
    unsigned watched_;
    Route route_ = kDocument;
    Route pendingTo_ = kDocument;
    HeldKey pending_{};
    rapidjson::SizeType diverted_ = 0;  // members of the value gone to bones or FFD keys
    bool tooDeep_ = false;
};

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

// Parses a skeleton's text in place a value at a time, so that the reader can take up a
// value as soon as it is parsed: the document's strings lie in the text, unescaped and
// terminated there. The members of objects walked here are parsed as RapidJSON parses
// them, with its checks and its error for each fault, so that a text parses, or fails
// with the same reason, alike whether it is parsed whole or a value at a time.
class SectionParser {
public:
    explicit SectionParser(char* text) : stream_(text) {}

    char peek() { return stream_.Peek(); }
    // JSON's four space characters, as the parser passes them over.
    void skipSpace() { SkipWhitespace(stream_); }
    // Takes `c` when it is next.
    bool consume(char c) {
        if (stream_.Peek() != c) return false;
        stream_.Take();
        return true;
    }
    bool fail(rapidjson::ParseErrorCode code) {
        if (error_ == rapidjson::kParseErrorNone) error_ = code;
        return false;
    }
    bool failed() const { return error_ != rapidjson::kParseErrorNone; }
    // What went wrong, as RapidJSON words it.
    const char* reason() const { return tooDeep_ ? "Nesting too deep." : rapidjson::GetParseError_En(error_); }

    // The whole text as one document.
    bool root(rapidjson::Document& doc) {
        skipSpace();
        if (peek() == '\0') return fail(rapidjson::kParseErrorDocumentEmpty);
        return value(doc, 0) && end();
    }
    // Nothing but space after the root.
    bool end() {
        skipSpace();
        return peek() == '\0' || fail(rapidjson::kParseErrorDocumentRootNotSingular);
    }
    // An object member's name and its colon, the stream then at the member's value.
    bool memberName(const char*& name, rapidjson::SizeType& length) {
        if (peek() != '"') return fail(rapidjson::kParseErrorObjectMissName);
        // A string is a value of its own, parsed as one; in place, its text stays put.
        if (!value(scratch_, 0)) return false;
        name = scratch_.GetString();
        length = scratch_.GetStringLength();
        skipSpace();
        if (!consume(':')) return fail(rapidjson::kParseErrorObjectMissColon);
        skipSpace();
        return true;
    }
    // After a member's value: true with `more` when a comma (and the next member's name)
    // follows, true without it at the object's end.
    bool memberEnd(bool& more) {
        skipSpace();
        more = consume(',');
        if (more) {
            skipSpace();
            return true;
        }
        return consume('}') || fail(rapidjson::kParseErrorObjectMissCommaOrCurlyBracket);
    }
    // The value at the stream, of a member `depth` levels down, into `doc`; given `bones`
    // and `ffd`, its first member named "bones" and its first named "ffd", each when an
    // object, into those instead.
    bool value(rapidjson::Document& doc, int depth, SkeletonJsonReader::BoneKeys* bones = nullptr,
               SkeletonJsonReader::FfdKeys* ffd = nullptr) {
        if (peek() == '\0') return fail(rapidjson::kParseErrorValueInvalid);  // a value was due
        bool parsed = false;
        auto generate = [&](rapidjson::Document& target) {
            DepthBoundHandler handler(target, depth, bones, ffd);
            reader_.Parse<rapidjson::kParseInsituFlag | rapidjson::kParseStopWhenDoneFlag>(stream_, handler);
            if (!reader_.HasParseError()) return parsed = true;
            tooDeep_ = handler.tooDeep();
            return fail(reader_.GetParseErrorCode());
        };
        doc.Populate(generate);
        return parsed;
    }
    // The same, checked and passed over.
    bool skipValue(int depth) {
        const bool parsed = value(scratch_, depth);
        scratch_.SetNull();
        scratchPool_.Clear();
        return parsed;
    }

private:
    InsituText stream_;
    rapidjson::Reader reader_;
    rapidjson::ParseErrorCode error_ = rapidjson::kParseErrorNone;
    bool tooDeep_ = false;
    rapidjson::MemoryPoolAllocator<> scratchPool_{1024};
    rapidjson::Document scratch_{&scratchPool_};  // member names, and members passed over
};

bool attachmentTypeOf(const char* text, AttachmentType& type) {
    if (std::strcmp(text, "region") == 0) type = AttachmentType::Region;
    else if (std::strcmp(text, "boundingbox") == 0) type = AttachmentType::BoundingBox;
    else if (std::strcmp(text, "mesh") == 0) type = AttachmentType::Mesh;
    else if (std::strcmp(text, "skinnedmesh") == 0) type = AttachmentType::SkinnedMesh;
    else return false;
    return true;
}

size_t memberCountOf(const Value& v) { return v.IsObject() ? v.MemberCount() : 0; }

// What meshes and skinned meshes read alike after their geometry: colour, hull, edges, size.
template <typename Mesh>
void readMeshLook(const Value& map, const char* color, float scale, Mesh& mesh) {
    if (color) readColor(color, mesh);
    mesh.hull = intOf(map, "hull", 0);
    readInts(item(map, "edges"), mesh.edges);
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
            readSkinnedVertices(item(map, "vertices"), scale, skinnedCounts, mesh);
            readInts(item(map, "triangles"), mesh.triangles);
            mesh.updateUVs();
            readMeshLook(map, color, scale, mesh);
            break;
        }
    }
}

// A skeleton's bones or slots by name, filled in reading order: a lookup finds the first
// part of a name, as a search in order would, without the search.
class NameIndex {
public:
    void add(const std::string& name, int index) { _indices.emplace(name, index); }
    int find(const char* name) const {
        auto it = _indices.find(name);
        return it == _indices.end() ? -1 : it->second;
    }

private:
    std::unordered_map<std::string_view, int> _indices;  // views of the parts' own names
};

}  // namespace

namespace {

// The deformed vertices of one gathered FFD key for an attachment of `vertexCount`
// values: without vertices, a mesh's setup vertices (zeros for other kinds); with them,
// zeros with the key's values (`values` + its first) from its offset on, plus a mesh's
// setup vertices.
std::vector<float> ffdVertices(const SkeletonJsonReader::FfdKeys::Frame& key, const float* values,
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
    explicit Names(const SkeletonData& data) {
        for (size_t i = 0; i < data.bones.size(); ++i) bones.add(data.bones[i]->name, static_cast<int>(i));
        for (size_t i = 0; i < data.slots.size(); ++i) slots.add(data.slots[i]->name, static_cast<int>(i));
    }
    Names() = default;
    NameIndex bones;
    NameIndex slots;
};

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
    if (!text || std::strlen(text) != 8 || index < 0 || index > 3) return -1.0f;
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    int high = digit(text[index * 2]), low = digit(text[index * 2 + 1]);
    if (high < 0 || low < 0) return -1.0f;
    return static_cast<float>(high * 16 + low) / 255.0f;
}

void SkeletonJsonReader::readCurve_(CurveTimeline& timeline, int frameIndex, const Value& frame) {
    readCurve(timeline, frameIndex, frame);
}

std::unique_ptr<SkeletonData> SkeletonJsonReader::read(const char* text, float scale, AttachmentLoader& loader) {
    SkeletonJson json(loader);
    json.scale = scale;
    return spSkeletonJson_readSkeletonData_(json, text);
}

std::unique_ptr<SkeletonData> SkeletonJsonReader::spSkeletonJson_readSkeletonData_(SkeletonJson& json,
                                                                                   const char* text) {
    // Parsed in place from a copy: one way of parsing for every caller.
    const size_t length = text ? std::strlen(text) : 0;
    std::unique_ptr<char[]> copy(new char[length + 1]);
    if (length) std::memcpy(copy.get(), text, length);
    copy[length] = '\0';
    return readInPlace(json, copy.get());
}

// The error lines of one read: written as they come, or held until the text is known to
// parse, as a text that does not parse logs that alone.
struct SkeletonJsonReader::ErrorLines {
    explicit ErrorLines(bool hold) : hold(hold) {}
    void write(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args, again;
        va_start(args, format);
        va_copy(again, args);
        const int length = vsnprintf(nullptr, 0, format, args);
        va_end(args);
        std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
        vsnprintf(line.data(), line.size() + 1, format, again);
        va_end(again);
        if (hold) held.push_back(std::move(line));
        else engine::log("%s", line.c_str());
    }
    void release() {
        for (const std::string& line : held) engine::log("%s", line.c_str());
        held.clear();
        hold = false;
    }
    bool hold;
    std::vector<std::string> held;
};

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
        errors.held.clear();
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
                    if (type == AttachmentType::SkinnedMesh && !countSkinnedVertices(item(map, "vertices"), skinnedCounts)) {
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
                    const char* color = stringValue(*colorValue, "ffffffff");
                    t.setFrame(i, floatValue(*time, 0), toColor_(color, 0), toColor_(color, 1), toColor_(color, 2),
                               toColor_(color, 3));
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
