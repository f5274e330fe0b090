// The skeleton JSON text parsed in place: RapidJSON's in-place stream under a type of the
// reader's own, with its skip of space. Borrows the text it walks; the parsing thread.
// Included by the parse alone, the skip always inline.
#pragma once

#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

namespace skeleton_json {

// The parser passes over the space between tokens with the SkipWhitespace below, found
// for this type by argument lookup and always inline. For RapidJSON's own stream the
// compiler decides that by the size of everything around the parse, and any change to the
// reader could make it a call per token (3.2 million instructions a 3 MB load, and 10%
// slower).
struct InsituText : rapidjson::InsituStringStream {
    explicit InsituText(char* text) : rapidjson::InsituStringStream(text) {}
};

// JSON's four space characters, as RapidJSON's own SkipWhitespace passes them over.
inline __attribute__((always_inline)) void SkipWhitespace(InsituText& text) {
    const char* p = text.src_;
    while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t') ++p;
    text.src_ = const_cast<char*>(p);
}

}  // namespace skeleton_json

namespace rapidjson {
// Copied to a local while parsed, as RapidJSON's own in-place stream is.
template <>
struct StreamTraits<skeleton_json::InsituText> {
    enum { copyOptimization = 1 };
};
}  // namespace rapidjson
