// The IM SDK stand-in's facade: it wires the parts together and runs them once a frame.
#include "im/GotyeAPI.h"

#include "engine/jni/JniHelper.h"

namespace gotyeapi {

GotyeAPI* GotyeAPI::getInstance() {
    static GotyeAPI* instance = new GotyeAPI();  // lives for the process, like the SDK
    return instance;
}

GotyeAPI::GotyeAPI()
    : _session(_delivery),
      _contacts(_session, _delivery),
      _rooms(_session, _delivery, _store, _contacts),
      _archive(_session, _delivery, _store, _contacts, _rooms),
      _media(_session, _delivery, _rooms) {
    // Archive results come as messages: the archive sees them before the rooms do.
    _session.addPart(_archive);
    _session.addPart(_contacts);
    _session.addPart(_rooms);
}

GotyeAPI::~GotyeAPI() = default;

void GotyeAPI::setJVM(void* vm) {
    // A VM that is already set stays in place, so calling this again changes nothing.
    if (vm && !engine::JniHelper::getJavaVM()) engine::JniHelper::setJavaVM(static_cast<JavaVM*>(vm));
}

void GotyeAPI::mainLoop() {
    _session.pump();
    _rooms.step();
    _media.step();
    _delivery.deliver();
}

const MessageStore::List& GotyeAPI::getMessageList(const GotyeChatTarget& target, bool more) {
    if (!more) return _store.list(target);
    _archive.fetchOlder(target);
    static const MessageStore::List kNone;
    return kNone;
}

}  // namespace gotyeapi
