// The mix-down file, written through libsndfile. The header is rewritten after every
// write as well as at close, so a run that dies midway still leaves a readable file.
// Main thread only.
#include "engine/audio/MixdownWriter.h"

#include <sndfile.h>

#include <cstring>

#include "engine/base/Log.h"
#include "engine/audio/DecodedSound.h"

namespace engine {

namespace {
const char* const kTag = "SimpleAudioEngine";
}

MixdownWriter::~MixdownWriter() {
    close();
}

bool MixdownWriter::open(const std::string& path) {
    close();
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = DecodedSound::kSampleRate;
    info.channels = DecodedSound::kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    _file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!_file) {
        engine::log(engine::LogLevel::Error, kTag, "cannot create mix-down file \"%s\": %s",
                    path.c_str(), sf_strerror(nullptr));
        return false;
    }
    sf_command(_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_command(_file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    _path = path;
    _failed = false;
    return true;
}

void MixdownWriter::write(const float* samples, size_t frames) {
    if (!_file || frames == 0) return;
    const sf_count_t written = sf_writef_float(_file, samples, sf_count_t(frames));
    if (written != sf_count_t(frames) && !_failed) {
        _failed = true;
        engine::log(engine::LogLevel::Error, kTag, "cannot write mix-down file \"%s\": %s",
                    _path.c_str(), sf_strerror(_file));
    }
}

void MixdownWriter::close() {
    if (!_file) return;
    sf_write_sync(_file);
    sf_close(_file);  // writes the final header sizes
    _file = nullptr;
}

}  // namespace engine
