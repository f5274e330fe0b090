// Parses a skeleton's JSON text in place a value at a time, for the skeleton JSON reader.
// Borrows the text (which the parse changes) and the documents and gatherers it fills;
// the reading thread. The parse itself, with its handler inline, is in SectionParser.cpp.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include "skeleton/InsituText.h"

namespace skeleton_json {

class BoneKeys;
class FfdKeys;

// The reader takes up a value as soon as it is parsed: the document's strings lie in the
// text, unescaped and terminated there. The members of objects walked here are parsed as
// RapidJSON parses them, with its checks and its error for each fault, so that a text
// parses, or fails with the same reason, alike whether it is parsed whole or a value at a
// time.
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
    const char* reason() const;

    // The whole text as one document.
    bool root(rapidjson::Document& doc);
    // Nothing but space after the root.
    bool end();
    // An object member's name and its colon, the stream then at the member's value.
    bool memberName(const char*& name, rapidjson::SizeType& length);
    // After a member's value: true with `more` when a comma (and the next member's name)
    // follows, true without it at the object's end.
    bool memberEnd(bool& more);
    // The value at the stream, of a member `depth` levels down, into `doc`; given `bones`
    // and `ffd`, its first member named "bones" and its first named "ffd", each when an
    // object, into those instead.
    bool value(rapidjson::Document& doc, int depth, BoneKeys* bones = nullptr, FfdKeys* ffd = nullptr);
    // The same, checked and passed over.
    bool skipValue(int depth);

private:
    InsituText stream_;
    rapidjson::Reader reader_;
    rapidjson::ParseErrorCode error_ = rapidjson::kParseErrorNone;
    bool tooDeep_ = false;
    rapidjson::MemoryPoolAllocator<> scratchPool_{1024};
    rapidjson::Document scratch_{&scratchPool_};  // member names, and members passed over
};

}  // namespace skeleton_json
