// The events of the voice classes: one event payload with "name" (and "data" when given)
// passed to a script handler, nothing when the handler is not set. Main thread.
#pragma once

#include "engine/script/ScriptHandler.h"
#include "engine/script/ScriptValue.h"

void sendVoiceEvent(const engine::ScriptHandler& handler, const char* name);
void sendVoiceEvent(const engine::ScriptHandler& handler, const char* name, const engine::ScriptValue& data);
