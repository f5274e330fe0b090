// Definition of one named skeleton event with its default values.
// Owned by SkeletonData; read-only once built. Any thread.
#pragma once

#include <string>

namespace skeleton {

struct EventData {
    explicit EventData(std::string eventName) : name(std::move(eventName)) {}

    std::string name;
    int intValue = 0;
    float floatValue = 0.0f;
    std::string stringValue;  // empty when the definition has none
};

}  // namespace skeleton
