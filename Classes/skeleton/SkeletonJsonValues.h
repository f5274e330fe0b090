// How the skeleton JSON reader's parts take JSON values: numbers as their floating-point
// value or else as a signed 32-bit integer, and the format's short names compared. Plain
// inline functions, used by the reader and the parts split from it; any thread.
#pragma once

#include <cstdint>

#include <rapidjson/document.h>

namespace skeleton_json {

// A number taken as a signed 32-bit integer (larger integers keep their low 32 bits).
inline int32_t asInt32(const rapidjson::Value& v) {
    if (v.IsInt()) return v.GetInt();
    if (v.IsUint()) return static_cast<int32_t>(v.GetUint());
    if (v.IsInt64()) return static_cast<int32_t>(v.GetInt64());
    if (v.IsUint64()) return static_cast<int32_t>(v.GetUint64());
    return 0;
}

// An array element read as a number: its floating-point value, else its integer.
inline double elementNumber(const rapidjson::Value& v) {
    if (v.IsDouble()) return v.GetDouble();
    if (v.IsNumber()) return asInt32(v);
    return 0.0;
}

// strcmp(a, b) == 0 for the short names of the format, without a call.
inline bool sameText(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

}  // namespace skeleton_json
