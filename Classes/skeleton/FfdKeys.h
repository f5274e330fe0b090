// An animation's FFD timelines gathered from the parser's events, its event functions
// inline, as the parse calls them per token. Owned by the skeleton JSON reader, one an
// animation read (or kept); the reading thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <rapidjson/rapidjson.h>

#include "skeleton/CurveKey.h"
#include "skeleton/IntegerEvents.h"
#include "skeleton/KeyCurve.h"

namespace skeleton_json {

// The FFD (deform) timelines of one animation, gathered from the events of a parse (or of
// a document's Accept) in flat lists as the bone timelines are: skins, their slots and
// those slots' attachments in order, and per key its time, its offset, and its vertices
// as the values to set from the offset on, already scaled; each taken as a walk of the
// frame takes it (the first member of each name, a number as its floating-point value or
// else as a signed 32-bit integer, an offset only as an integer in range or a boolean;
// anything else in the vertices 0). The events begin with the object of the skins.
class FfdKeys : public IntegerEvents<FfdKeys> {
public:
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
    void clear(float scale);

    bool Null() { return other(); }
    bool Bool(bool b) {
        if (level_ != kKey) return other();
        if (member_ == kOffsetMember) key_.offset = b ? 1 : 0;
        return true;
    }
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
    friend IntegerEvents<FfdKeys>;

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

}  // namespace skeleton_json
