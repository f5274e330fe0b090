// The LAME encoder. Each file is written to a temporary name beside its destination and
// renamed into place only when complete, so no reader ever sees half a file. One thread.
#include "engine/media/Mp3Encoder.h"

#include <lame/lame.h>

#include <cstdio>
#include <memory>

#include "engine/media/Microphone.h"

namespace engine::media {

namespace {
struct LameCloser {
    void operator()(lame_global_flags* gf) const { lame_close(gf); }
};
struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;
static_assert(sizeof(short) * 2 == Microphone::kItemBytes, "one raw item is two 16-bit samples");
}  // namespace

Mp3Encoder::Result Mp3Encoder::encodeFile(const std::string& source, const std::string& destination) {
    std::unique_ptr<lame_global_flags, LameCloser> gf(lame_init());
    if (!gf) return Result::LostDestination;
    lame_set_mode(gf.get(), MONO);
    lame_set_in_samplerate(gf.get(), Microphone::kRate);
    lame_set_num_channels(gf.get(), 1);
    lame_init_params(gf.get());

    FilePtr in(fopen(source.c_str(), "rb"));
    if (!in) return Result::LostSource;
    const std::string partial = destination + ".part";
    FilePtr out(fopen(partial.c_str(), "wb"));
    if (!out) return Result::LostDestination;
    bool written = true;
    for (;;) {
        const size_t items = fread(m_pcmBuffer, Microphone::kItemBytes, kItemsPerBlock, in.get());
        // With the encoder set up for one channel, the interleaved call takes the left
        // sample of each item.
        const int bytes = items > 0
            ? lame_encode_buffer_interleaved(gf.get(), reinterpret_cast<short*>(m_pcmBuffer), int(items),
                                             m_mp3Buffer, kMp3Offered)
            : lame_encode_flush(gf.get(), m_mp3Buffer, kMp3Offered);
        if (bytes > 0 && fwrite(m_mp3Buffer, 1, size_t(bytes), out.get()) != size_t(bytes)) {
            written = false;
            break;
        }
        if (items == 0) break;
    }
    // A full disk may show only when the buffered tail is written out.
    written = fflush(out.get()) == 0 && !ferror(out.get()) && written;
    written = fclose(out.release()) == 0 && written;
    if (!written || rename(partial.c_str(), destination.c_str()) != 0) {
        remove(partial.c_str());
        return Result::LostDestination;
    }
    return Result::Written;
}

}  // namespace engine::media
