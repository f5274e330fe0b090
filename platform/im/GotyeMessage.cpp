// Building chat messages. Any thread.
#include "im/GotyeMessage.h"

#include <atomic>
#include <ctime>

namespace gotyeapi {

namespace {
// Fills in new chat messages. The audio builder goes through the text builder, so both kinds take
// their number from one process-wide atomic counter and their date from the current time. Numbers
// start at 1 and stay unique across threads.
int64_t nextId() {
    static std::atomic<int64_t> last{0};
    return ++last;
}
}  // namespace

GotyeMessage GotyeMessage::createTextMessage(const GotyeChatTarget& receiver, const std::string& text) {
    GotyeMessage m;
    m.id = nextId();
    m.date = static_cast<uint32_t>(time(nullptr));
    m.type = GotyeMessageTypeText;
    m.text = text;
    m.receiver = receiver;
    return m;
}

GotyeMessage GotyeMessage::createAudioMessage(const GotyeChatTarget& receiver) {
    GotyeMessage m = createTextMessage(receiver, "");
    m.type = GotyeMessageTypeAudio;
    return m;
}

void GotyeMessage::putExtraData(const void* data, unsigned length) {
    // A null pointer counts as length 0, so it empties the payload instead of being read.
    _extra.assign(data ? static_cast<const char*>(data) : "", data ? length : 0);
}

}  // namespace gotyeapi
