// The payload both animation nodes send for a skeleton event: "intValue", "floatValue",
// "stringValue" of this occurrence and "data", the event's definition ("name" and its
// default values). Main thread.
#pragma once

#include "engine/script/ScriptValue.h"
#include "skeleton/Event.h"

engine::ScriptValueMap skeletonEventPayload(const skeleton::Event& event);
