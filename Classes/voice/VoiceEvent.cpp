// Voice events. Main thread.
#include "voice/VoiceEvent.h"

namespace {
void send(const engine::ScriptHandler& handler, const char* name, const engine::ScriptValue* data) {
    if (!handler) return;
    engine::ScriptValueMap payload;
    payload["name"] = engine::ScriptValue(name);
    // Without data the key is left out altogether, so a handler can tell an event without data
    // from one that carries a value.
    if (data) payload["data"] = *data;
    // The whole map travels as the handler's single argument.
    handler.call({engine::ScriptValue(payload)});
}
}  // namespace

void sendVoiceEvent(const engine::ScriptHandler& handler, const char* name) { send(handler, name, nullptr); }

void sendVoiceEvent(const engine::ScriptHandler& handler, const char* name, const engine::ScriptValue& data) {
    send(handler, name, &data);
}
