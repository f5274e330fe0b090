// The one handler of the skeleton JSON parse, inline: every call is one of its tokens.
// Made by SectionParser for one value, borrowing the document and the gatherers it fills;
// the parsing thread. Included by SectionParser.cpp alone.
#pragma once

#include <cstring>

#include <rapidjson/document.h>

#include "skeleton/BoneKeys.h"
#include "skeleton/FfdKeys.h"

namespace skeleton_json {
// Local to the one file of the parse: the parser instantiated with a handler of one file
// alone is inlined whole, where with one the linker may share the compiler called its
// number, object and array parsing out of line (7.3 million instructions more a 3 MB load).
namespace {

// Builds a document from the parser's events, stopping the parse at an object or array
// nested deeper than kMaxDepth, counted from the root; the events' value starts `depth`
// levels down. Given `bones` and `ffd`, the events of the first member named "bones" of
// that value, and of the first named "ffd", each when it is an object, go there instead
// of into the document. (The one handler of the parse: each more would be another copy of
// the parser, which the compiler then inlines less.)
class DepthBoundHandler {
public:
    // Nesting the format never comes near (an FFD key's vertices lie nine levels down).
    // Deeper text is refused, so that no input can exhaust the stack of the parse.
    static constexpr int kMaxDepth = 64;

    DepthBoundHandler(rapidjson::Document& target, int depth, BoneKeys* bones, FfdKeys* ffd)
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
    BoneKeys* bones_;
    FfdKeys* ffd_;
    int depth_;
    const int membersDepth_;  // depth of the events' value's members
    unsigned watched_;
    Route route_ = kDocument;
    Route pendingTo_ = kDocument;
    HeldKey pending_{};
    rapidjson::SizeType diverted_ = 0;  // members of the value gone to bones or FFD keys
    bool tooDeep_ = false;
};

}  // namespace
}  // namespace skeleton_json
