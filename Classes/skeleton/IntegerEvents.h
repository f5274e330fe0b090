// The parser's four integer events as the reader's gatherers take them, in one place: a
// base each gatherer derives from, inline, as the events come per token; the reading thread.
#pragma once

#include <cstdint>

namespace skeleton_json {

// Hands every integer on to the gatherer's number(i, inRange): its low 32 bits as a signed
// integer, as a document's integers are read (asInt32), and whether the integer fits
// them, as only one that does counts as a flag or an offset.
template <class Gatherer>
class IntegerEvents {
public:
    bool Int(int i) { return self().number(i, true); }
    bool Uint(unsigned u) { return self().number(static_cast<int32_t>(u), u <= INT32_MAX); }
    bool Int64(int64_t i) { return self().number(static_cast<int32_t>(i), i >= INT32_MIN && i <= INT32_MAX); }
    bool Uint64(uint64_t u) { return self().number(static_cast<int32_t>(u), u <= INT32_MAX); }

private:
    Gatherer& self() { return static_cast<Gatherer&>(*this); }
};

}  // namespace skeleton_json
