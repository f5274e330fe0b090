// MP3 encoding of the microphone's raw capture (see Microphone) with LAME, set up for
// 8 kHz mono speech: the left channel is encoded, every other setting is LAME's default.
// The input and output blocks are part of the object and reused for every file. Owned by
// the one worker that encodes; used by one thread at a time.
#pragma once

#include <string>

namespace engine::media {

class Mp3Encoder {
public:
    enum class Result { Written, LostSource, LostDestination };

    static constexpr int kItemsPerBlock = 4096;  // raw items read per step
    static constexpr int kMp3Offered = 4096;     // output bytes offered to LAME per call

    // Encodes `source` into `destination`, which appears, whole, only once every byte is
    // written: a failure leaves nothing there. Bytes at the end of the source that fill no
    // whole item are not read.
    Result encodeFile(const std::string& source, const std::string& destination);

private:
    alignas(short) unsigned char m_pcmBuffer[kItemsPerBlock * 4];
    unsigned char m_mp3Buffer[8192];
};

}  // namespace engine::media
