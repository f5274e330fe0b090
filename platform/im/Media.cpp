// Voice recording, upload, download and playback.
#include "im/Media.h"

#include <strophe.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/media/AmrFile.h"
#include "engine/net/Transfer.h"

namespace gotyeapi {

namespace {
using engine::network::Transfer;
using engine::network::TransferPolicy;

// A voice transfer gives up when it cannot connect in 10 s or moves nothing for 10 s.
TransferPolicy voicePolicy(const char* name) {
    TransferPolicy policy;
    policy.name = name;
    policy.connectTimeoutSeconds = 10;
    policy.stallSeconds = 10;
    policy.maxBodyBytes = Media::kMaxVoiceBytes;
    return policy;
}

// Success takes both a completed transfer and a 2xx status: a 404 whose body arrived in full is
// still a failure. `error` is written only on failure.
bool finished(const Transfer::Result& r, std::string& error) {
    if (!r.done()) {
        error = r.error;
        return false;
    }
    if (r.status < 200 || r.status >= 300) {
        error = "HTTP status " + std::to_string(r.status);
        return false;
    }
    return true;
}

// `headers` are whole header lines the upload slot asks for.
bool putFile(const std::string& url, const std::string& file, const std::string& contentType,
             const std::vector<std::string>& headers, const engine::StopToken& stop, std::string& error) {
    FILE* in = fopen(file.c_str(), "rb");
    if (!in) {
        error = "can not read " + file;
        return false;
    }
    // The length is measured by seeking to the end; the seek back matters because the upload is to
    // start at the first byte.
    fseek(in, 0, SEEK_END);
    const long size = ftell(in);
    fseek(in, 0, SEEK_SET);
    Transfer transfer(voicePolicy("voice upload"));
    transfer.setUrl(url);
    transfer.setUpload(in, static_cast<uint64_t>(size < 0 ? 0 : size));
    transfer.addHeader("Content-Type: " + contentType);
    for (const std::string& line : headers) transfer.addHeader(line);
    const bool ok = finished(transfer.perform(stop), error);
    // The transfer was given this handle, so it is closed only after perform() has returned.
    fclose(in);
    return ok;
}

// Into `file` through a partial file, which goes when the transfer fails.
bool getFile(const std::string& url, const std::string& file, const engine::StopToken& stop, std::string& error) {
    const std::string partial = file + ".part";
    FILE* out = fopen(partial.c_str(), "wb");
    if (!out) {
        error = "can not write " + partial;
        return false;
    }
    Transfer transfer(voicePolicy("voice download"));
    transfer.setUrl(url);
    // A short write, as on a full disk, makes the callback return false.
    transfer.onBody = [out](const char* data, size_t size) { return fwrite(data, 1, size, out) == size; };
    bool ok = finished(transfer.perform(stop), error);
    // fclose() writes out what is still buffered, so a full disk may show only here. It stands
    // first in the expression so that the file is closed after a failed transfer too.
    ok = (fclose(out) == 0) && ok;
    if (ok && rename(partial.c_str(), file.c_str()) != 0) {
        error = "can not keep " + file;
        ok = false;
    }
    if (!ok) remove(partial.c_str());
    return ok;
}
}  // namespace

Media::Media(Session& session, Delivery& delivery, Rooms& rooms)
    : _session(session), _delivery(delivery), _rooms(rooms), _worker("chat media") {}

// The worker stops before any member is destroyed, because its jobs push into `_results` through
// `this`. Results still queued then are not run.
Media::~Media() { _worker.stop(); }

Media::Talk::~Talk() {
    // A release that gives no answer counts as 0, so only a reported non-zero code is logged.
    if (mic && mic->release().value_or(0) != 0) engine::log(engine::LogLevel::Warn, kLogTag, "the microphone did not let go");
}

// Grows with the steady clock while recording, then stays at the length fixed by stopTalk(), so
// waiting for the capture, encoding and uploading do not lengthen the talk.
unsigned Media::Talk::elapsedMs() const {
    if (stopping) return lengthMs;
    return static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
}

// Work is split in two: `job` runs on the worker and should use only what it captured, while the
// function it returns runs in step() and may touch members such as `_talk`. An empty return
// delivers nothing, and a job reached after a stop request is skipped without a result.
void Media::run(std::function<std::function<void()>(const engine::StopToken& stop)> job) {
    _worker.post([this, job = std::move(job)](const engine::StopToken& stop) {
        if (stop.stopRequested()) return;
        std::function<void()> result = job(stop);
        if (result) _results.push(std::move(result));
    });
}

bool Media::makeMediaDir() {
    _mediaDir = engine::FileUtils::getInstance()->getWritablePath() + "chat/";
    return engine::FileUtils::createDirectories(_mediaDir);
}

// Results run first because they may clear `_talk`, which is tested afterwards. A talk at its
// limit can be stopped and go on to encoding in the same call, as a silent one does, since its raw
// file is complete at once.
void Media::step() {
    std::function<void()> result;
    while (_results.take(result)) result();
    if (_talk) {
        if (!_talk->stopping && _talk->elapsedMs() >= _talk->maxMs) stopTalk();
        // `_talk` stays set until the upload ends, so `encoding` is what keeps finishTalk() from
        // starting again on each step.
        if (_talk->stopping && !_talk->encoding && captured()) finishTalk();
    }
    // The end is reckoned from the message's duration, not asked of the audio engine; a duration
    // of 0 ends at the next step.
    if (_playback.voice && Clock::now() >= _playback.ends) {
        _playback.voice = 0;
        _delivery.post([](GotyeDelegate& d) { d.onPlayStop(); });
    }
}

// --- talks -----------------------------------------------------------------------------------

void Media::startTalk(const GotyeChatTarget& target, unsigned maxDurationMs, bool realTime) {
    auto report = [this, target, realTime](GotyeStatusCode code) {
        _delivery.post([code, target, realTime](GotyeDelegate& d) { d.onStartTalk(code, target, realTime); });
    };
    if (!_session.online()) return report(GotyeStatusCodeOffline);
    // A stopped talk still counts here while it is encoded and uploaded, so a new one is refused
    // until the earlier one has finished or failed.
    if (_talk) return report(GotyeStatusCodeBusy);
    if (target.type == GotyeChatTargetTypeRoom && !_rooms.isInRoom(GotyeRoom(static_cast<uint32_t>(target.id))))
        return report(GotyeStatusCodeNotInRoom);
    if (!makeMediaDir()) return report(GotyeStatusCodeMediaError);
    auto talk = std::make_unique<Talk>();
    talk->target = target;
    // A limit of 0 means the default of one minute.
    talk->maxMs = maxDurationMs ? maxDurationMs : 60000;
    // The serial gives each talk of this object its own file. finishTalk() relies on the
    // four-character ".raw" ending.
    talk->raw = _mediaDir + "talk" + std::to_string(++_serial) + ".raw";
    talk->started = Clock::now();
    if (engine::media::Microphone::available()) {
        talk->mic = std::make_unique<engine::media::Microphone>();
        // On failure the local `talk` is destroyed, which releases the recorder, and `_talk` stays
        // empty so the next attempt is not refused as busy.
        if (!talk->mic->create() || talk->mic->start(talk->raw).value_or(-1) != 0) {
            engine::log(engine::LogLevel::Warn, kLogTag, "the microphone did not start");
            return report(GotyeStatusCodeMediaError);
        }
    }
    _talk = std::move(talk);
    report(GotyeStatusCodeOK);
}

// Called by the app and by step() at the limit; a second call does nothing. It only ends the
// capture: step() starts the encoding once captured() is true.
void Media::stopTalk() {
    if (!_talk || _talk->stopping) return;
    // The length must be read before `stopping` is set, since elapsedMs() returns `lengthMs` from
    // then on.
    _talk->lengthMs = _talk->elapsedMs();
    _talk->stopping = true;
    if (_talk->mic) {
        _talk->mic->stop();
    } else {
        if (!engine::media::Microphone::writeSilence(_talk->raw, _talk->lengthMs))
            engine::log(engine::LogLevel::Warn, kLogTag, "can not write %s", _talk->raw.c_str());
        _talk->captured = true;  // the encoder then reports what it could not read
    }
}

bool Media::captured() {
    // A recorder without "getTerminal" (or one that threw) is taken as done.
    if (!_talk->captured && _talk->mic) _talk->captured = _talk->mic->getTerminal().value_or(-1) != 0;
    // Once true the answer is kept, and the recorder is not asked again.
    return _talk->captured;
}

int Media::talkingPower() const {
    return _talk && _talk->mic && !_talk->stopping ? _talk->mic->getVoice().value_or(0) : 0;
}

// The capture is complete: encode on the worker, then ask for an upload slot and upload.
void Media::finishTalk() {
    _talk->encoding = true;
    const std::string raw = _talk->raw;
    // "talk1.raw" becomes "talk1.amr".
    const std::string amr = raw.substr(0, raw.size() - 4) + ".amr";
    GotyeMessage message = GotyeMessage::createAudioMessage(_talk->target);
    message.sender = _session.user();
    run([this, raw, amr, message](const engine::StopToken&) mutable -> std::function<void()> {
        unsigned duration = 0;
        const bool ok = engine::media::AmrFile::encodeRaw(raw, amr, duration);
        // The raw file goes whether or not the encoding worked.
        remove(raw.c_str());
        return [this, ok, amr, duration, message]() mutable {
            message.media.path = amr;
            message.media.duration = duration;
            if (!ok) {
                // Cleared before the report is posted, so a listener can start a new talk from
                // onStopTalk(). Its `own` answer is ignored here because there is no recording to
                // send.
                _talk.reset();
                bool own = false;
                _delivery.post([message, own](GotyeDelegate& d) mutable {
                    d.onStopTalk(GotyeStatusCodeMediaError, false, message, &own);
                });
                return;
            }
            uploadVoice(message, amr);
        };
    });
}

// Three stages follow: a slot request through the session, the PUT on the worker, and `done` back
// in step(). Each failure also ends in `done`, which frees `_talk` for the next talk.
void Media::uploadVoice(GotyeMessage message, const std::string& file) {
    auto done = [this](GotyeStatusCode code, GotyeMessage m) {
        _talk.reset();
        // Both closures below share the flag and the message, so changes a listener makes to the
        // message are in what the SDK then sends.
        auto sendsItself = std::make_shared<bool>(false);
        auto message = std::make_shared<GotyeMessage>(std::move(m));
        _delivery.post(
            [code, sendsItself, message](GotyeDelegate& d) {
                // Each call starts from its own false, so a later listener cannot undo an earlier
                // one's claim to the message.
                bool own = false;
                d.onStopTalk(code, false, *message, &own);
                if (own) *sendsItself = true;
            },
            [this, code, sendsItself, message] {
                // No listener took it: the SDK sends the recording itself.
                if (code == GotyeStatusCodeOK && !*sendsItself) _rooms.sendMessage(*message);
            });
    };
    // The slot is requested for this exact size, so the file must not change before the PUT.
    FILE* f = fopen(file.c_str(), "rb");
    long size = 0;
    if (f) {
        fseek(f, 0, SEEK_END);
        size = ftell(f);
        fclose(f);
    }
    const std::string name = file.substr(file.rfind('/') + 1);
    xmpp_ctx_t* ctx = _session.ctx();
    xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", nullptr);
    xmpp_stanza_set_to(iq, _session.uploadService().c_str());
    xmpp_stanza_t* request = adopt(iq, element(ctx, "request", kNsUpload));
    xmpp_stanza_set_attribute(request, "filename", name.c_str());
    xmpp_stanza_set_attribute(request, "size", std::to_string(size).c_str());
    xmpp_stanza_set_attribute(request, "content-type", "audio/amr");
    _session.sendIq(iq, [this, message, file, done](Stanza* reply, GotyeStatusCode code) {
        xmpp_stanza_t* slot = child(reply, "slot", kNsUpload);
        xmpp_stanza_t* put = slot ? xmpp_stanza_get_child_by_name(slot, "put") : nullptr;
        xmpp_stanza_t* get = slot ? xmpp_stanza_get_child_by_name(slot, "get") : nullptr;
        const std::string putUrl = attr(put, "url");
        const std::string getUrl = attr(get, "url");
        // Both addresses are needed: one to upload to, the other to put into the message. An OK
        // reply lacking either counts as a server error, and the header loop below relies on that
        // return.
        if (code == GotyeStatusCodeOK && (putUrl.empty() || getUrl.empty())) code = GotyeStatusCodeServerError;
        if (code != GotyeStatusCodeOK) return done(code, message);
        // Only the headers the protocol allows a slot to ask for, each on one line.
        std::vector<std::string> headers;
        for (xmpp_stanza_t* h = xmpp_stanza_get_children(put); h; h = xmpp_stanza_get_next(h)) {
            const char* tag = xmpp_stanza_get_name(h);
            const std::string name = attr(h, "name");
            const std::string value = textOf(h);
            // Text nodes between the elements have no name, hence the null test. A value with a
            // line break would spill into further header lines, so it is dropped.
            if (!tag || strcmp(tag, "header") != 0 || value.find_first_of("\r\n") != std::string::npos) continue;
            // The comparison is case-sensitive: "authorization" is left out.
            if (name == "Authorization" || name == "Cookie" || name == "Expires") headers.push_back(name + ": " + value);
        }
        // The job gets copied strings only, so no stanza is used on the worker's thread.
        run([message, file, putUrl, getUrl, headers, done](const engine::StopToken& stop) -> std::function<void()> {
            std::string error;
            const bool ok = putFile(putUrl, file, "audio/amr", headers, stop, error);
            if (!ok) engine::log(engine::LogLevel::Warn, kLogTag, "voice upload failed: %s", error.c_str());
            return [message, getUrl, ok, done]() mutable {
                message.media.url = getUrl;
                done(ok ? GotyeStatusCodeOK : GotyeStatusCodeNetworkError, message);
            };
        });
    });
}

// --- downloads and playback ----------------------------------------------------------------

void Media::downloadMediaInMessage(const GotyeMessage& message) {
    auto report = [this](GotyeStatusCode code, const GotyeMessage& m) {
        _delivery.post([code, m](GotyeDelegate& d) { d.onDownloadMediaInMessage(code, m); });
    };
    if (message.type != GotyeMessageTypeAudio || message.media.url.empty())
        return report(GotyeStatusCodeInvalidArgument, message);
    if (!makeMediaDir()) return report(GotyeStatusCodeMediaError, message);
    // One local file per URL, so a message heard again is not fetched again.
    const std::string base = _mediaDir + "voice" + std::to_string(std::hash<std::string>()(message.media.url));
    // The paths are filled in on a copy, which is what the delegate receives, on failure too; the
    // caller's message is unchanged.
    GotyeMessage m = message;
    m.media.path = base + ".amr";
    m.media.pathEx = base + ".wav";
    run([m, report](const engine::StopToken& stop) mutable -> std::function<void()> {
        std::string error;
        GotyeStatusCode code = GotyeStatusCodeOK;
        // An existing WAV skips both download and decoding, and the message then keeps the
        // duration it came with.
        FILE* existing = fopen(m.media.pathEx.c_str(), "rb");
        if (existing) {
            fclose(existing);
        } else if (!getFile(m.media.url, m.media.path, stop, error)) {
            engine::log(engine::LogLevel::Warn, kLogTag, "voice download failed: %s", error.c_str());
            code = GotyeStatusCodeNetworkError;
        } else {
            unsigned duration = 0;
            // The decoded length replaces the sender's figure unless it is 0; playMessage() times
            // the end of playback by it.
            if (!engine::media::AmrFile::decodeToWav(m.media.path, m.media.pathEx, duration)) code = GotyeStatusCodeMediaError;
            else if (duration) m.media.duration = duration;
        }
        return [m, code, report]() { report(code, m); };
    });
}

// Whatever is playing stops first, even if the new message turns out not to be playable. Without a
// `pathEx`, which a download fills in, nothing is played or reported.
void Media::playMessage(const GotyeMessage& message) {
    stopPlay();
    if (message.type != GotyeMessageTypeAudio || message.media.pathEx.empty()) return;
    const unsigned voice = engine::SimpleAudioEngine::getInstance()->playEffect(message.media.pathEx.c_str());
    // A voice of 0 means failure, and in `_playback` it means that nothing is playing.
    if (!voice) {
        engine::log(engine::LogLevel::Warn, kLogTag, "can not play %s", message.media.pathEx.c_str());
        _delivery.post([](GotyeDelegate& d) { d.onPlayStop(); });
        return;
    }
    _playback.voice = voice;
    _playback.ends = Clock::now() + std::chrono::milliseconds(message.media.duration);
}

// Clearing `voice` here and in step() lets each playback report its end once; with nothing playing
// this does nothing.
void Media::stopPlay() {
    if (!_playback.voice) return;
    engine::SimpleAudioEngine::getInstance()->stopEffect(_playback.voice);
    _playback.voice = 0;
    _delivery.post([](GotyeDelegate& d) { d.onPlayStop(); });
}

}  // namespace gotyeapi
