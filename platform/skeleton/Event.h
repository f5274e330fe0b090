// One key of an event timeline: its definition and the values of this occurrence.
// Owned by its EventTimeline; listeners receive it by reference while the data lives.
#pragma once

#include <string>

#include "skeleton/EventData.h"

namespace skeleton {

struct Event {
    explicit Event(const EventData& definition)
        : data(definition),
          intValue(definition.intValue),
          floatValue(definition.floatValue),
          stringValue(definition.stringValue) {}

    const EventData& data;
    int intValue;
    float floatValue;
    std::string stringValue;
};

}  // namespace skeleton
