// The payload of a skeleton event. Main thread.
#include "skeleton/SkeletonEventPayload.h"

// Turns one event into nested script maps: the definition is filled first and then wrapped as the
// payload's "data". The event's name appears only in that inner map, so a receiver has to look
// there for it.
engine::ScriptValueMap skeletonEventPayload(const skeleton::Event& event) {
    engine::ScriptValueMap definition;
    definition["name"] = engine::ScriptValue(event.data.name);
    definition["intValue"] = engine::ScriptValue(event.data.intValue);
    definition["floatValue"] = engine::ScriptValue(event.data.floatValue);
    definition["stringValue"] = engine::ScriptValue(event.data.stringValue);
    engine::ScriptValueMap payload;
    payload["intValue"] = engine::ScriptValue(event.intValue);
    payload["floatValue"] = engine::ScriptValue(event.floatValue);
    payload["stringValue"] = engine::ScriptValue(event.stringValue);
    payload["data"] = engine::ScriptValue(definition);
    return payload;
}
