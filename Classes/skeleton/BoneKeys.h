// An animation's bone timelines gathered from the parser's events, its event functions
// inline, as the parse calls them per token. Owned by the skeleton JSON reader, one an
// animation read (or kept); the reading thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <rapidjson/rapidjson.h>

#include "skeleton/CurveKey.h"
#include "skeleton/IntegerEvents.h"
#include "skeleton/KeyCurve.h"

namespace skeleton_json {

// The bone timelines of one animation, gathered from the events of a parse (or of a
// document's Accept) in flat lists, so that the parser needs to build no document of them:
// the bones and timeline types in order, as the animation reads them, and each key as a
// walk of its frame takes it: the first member of each name, a number as its
// floating-point value or else as a signed 32-bit integer, flags as integers or booleans,
// defaults for the rest. The events begin with the object of the bones.
class BoneKeys : public IntegerEvents<BoneKeys> {
public:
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

    // Empties the lists for the next animation.
    void clear();

    bool Null() { return scalar(0.0); }
    bool Bool(bool b) {
        if (level_ == kFrame) {
            if (member_ == kFlag) frame_[1] = b ? 1.0f : 0.0f;
            return true;
        }
        return scalar(0.0);
    }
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
    friend IntegerEvents<BoneKeys>;

    // Where the events are: before the bones' object, in it (at a bone's value), in a bone's
    // object (at a timeline's value), in a timeline's frames, in a frame, in a curve's
    // array, or in a value passed over.
    enum Level { kStart, kBones, kPart, kFrames, kFrame, kCurve, kSkip };
    // Which of a frame's values the next event is: time, first or second value, a flip's
    // flag, the curve; none for members not read or named before.
    enum Member { kTime = 0, kFirst = 1, kSecond = 2, kFlag, kCurveMember, kNone };

    // Once a timeline, not per token: called out of line.
    static Type typeNamed(const char* name);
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

}  // namespace skeleton_json
