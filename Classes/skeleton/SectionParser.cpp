// The skeleton JSON reader's parse, a value at a time: RapidJSON's parser with the one
// handler and the gatherers inline, all in this file. Owned by the reader for one read;
// the reading thread.
#include "skeleton/SectionParser.h"

#include <rapidjson/error/en.h>

#include "skeleton/DepthBoundHandler.h"

namespace skeleton_json {

const char* SectionParser::reason() const {
    return tooDeep_ ? "Nesting too deep." : rapidjson::GetParseError_En(error_);
}

bool SectionParser::root(rapidjson::Document& doc) {
    skipSpace();
    if (peek() == '\0') return fail(rapidjson::kParseErrorDocumentEmpty);
    return value(doc, 0) && end();
}

bool SectionParser::end() {
    skipSpace();
    return peek() == '\0' || fail(rapidjson::kParseErrorDocumentRootNotSingular);
}

bool SectionParser::memberName(const char*& name, rapidjson::SizeType& length) {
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

bool SectionParser::memberEnd(bool& more) {
    skipSpace();
    more = consume(',');
    if (more) {
        skipSpace();
        return true;
    }
    return consume('}') || fail(rapidjson::kParseErrorObjectMissCommaOrCurlyBracket);
}

bool SectionParser::value(rapidjson::Document& doc, int depth, BoneKeys* bones, FfdKeys* ffd) {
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

bool SectionParser::skipValue(int depth) {
    const bool parsed = value(scratch_, depth);
    scratch_.SetNull();
    scratchPool_.Clear();
    return parsed;
}

}  // namespace skeleton_json
