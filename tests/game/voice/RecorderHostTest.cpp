// The recorder through a real script on the real host, whose Java recorder hears a sound
// file given with --mic: the directories and the raw file it writes, the time limit, a
// stop before the limit, levels that follow the speech, "RecordStop" seconds, and the
// encoding of what was recorded.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>

#include "support/SpeechFiles.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// The script: records a/b/c.raw with the limit, prints every event, stops itself at
// `stopAt` seconds when given, and encodes the recording after "RecordStop".
std::string mainScript(int limit, double stopAt, bool levels, bool stopHandler) {
    std::string s = R"(
local rec = valdor.CVoiceRecorder:create()
rec:retain()
local function onStop(e)
    print("RecordStop", e.data)
    print("path", rec:encode("x/y.mp3", function(e) print("Encoded", e.data == nil) os.exit(0) end))
end
local function onLevel(e) print("VoiceChange", e.data) end
)";
    s += std::string("rec:record('a/b/c.raw', ") + (stopHandler ? "onStop" : "nil") + ", " +
         (levels ? "onLevel" : "nil") + ", " + std::to_string(limit) + ")\n";
    if (stopAt > 0) {
        s += "local id\nid = engine.Director:getInstance():getScheduler():scheduleScriptFunc(function()\n"
             "    engine.Director:getInstance():getScheduler():unscheduleScriptEntry(id)\n"
             "    rec:stop()\nend, " + std::to_string(stopAt) + ", false)\n";
    }
    return s;
}

// A microphone input: 1.2 s of silence, the phrase, then the file ends (silence).
std::string writeMic(const TempDir& dir) {
    const std::string spoken = dir / "spoken.wav";
    EXPECT_TRUE(speechFiles::writeSpokenWav(spoken, "Hold the bridge, hold the bridge, we are coming with the others"));
    SF_INFO info{};
    SNDFILE* in = sf_open(spoken.c_str(), SFM_READ, &info);
    std::vector<short> samples(size_t(info.samplerate * 1.2), 0);
    std::vector<short> speech(size_t(info.frames));
    sf_readf_short(in, speech.data(), info.frames);
    sf_close(in);
    samples.insert(samples.end(), speech.begin(), speech.end());
    const std::string mic = dir / "mic.wav";
    SF_INFO out{};
    out.samplerate = info.samplerate;
    out.channels = 1;
    out.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(mic.c_str(), SFM_WRITE, &out);
    sf_writef_short(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    return mic;
}

struct Recording {
    ProcessResult result;
    std::vector<std::string> err;
    std::vector<int> levels;
    int recordStop = -1;
    std::string writable;
};

Recording record(const TempDir& dir, const std::string& script, const std::string& mic, long frames) {
    writeFile(dir / "src/main.lua", script);
    writeFile(dir / "profile.xml", "<p/>");
    EXPECT_EQ(0, run({packPath(), "scripts", dir / "src", dir / "assets/res/update.ccz"}).exitCode);
    EXPECT_EQ(0, run({packPath(), "profile", dir / "profile.xml", dir / "assets/profile.ccz"}).exitCode);
    Recording r;
    r.writable = dir / "writable";
    std::vector<std::string> argv = {hostPath(), "--assets", dir / "assets", "--writable", r.writable, "--frames",
                                     std::to_string(frames)};
    if (!mic.empty()) argv.insert(argv.end(), {"--mic", mic});
    r.result = run(argv);
    r.err = lines(r.result.err);
    for (const std::string& line : lines(r.result.out)) {
        if (line.rfind("VoiceChange\t", 0) == 0) r.levels.push_back(std::stoi(line.substr(12)));
        if (line.rfind("RecordStop\t", 0) == 0) r.recordStop = std::stoi(line.substr(11));
    }
    return r;
}

int count(const std::vector<std::string>& all, const std::string& needle) {
    return int(std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
}

TEST(RecorderHost, RecordsTheMicrophoneUntilTheLimitAndEncodesIt) {
    TempDir dir;
    const std::string mic = writeMic(dir);
    Recording r = record(dir, mainScript(6, 0, true, true), mic, 60 * 15);
    ASSERT_EQ(0, r.result.exitCode) << r.result.err;
    EXPECT_EQ(7, r.recordStop);  // stopped on tick 6, confirmed on tick 7
    EXPECT_EQ(1, count(r.err, "CVoice::stop."));
    EXPECT_EQ(1, count(r.err, "CVoice:timeout"));

    // Ticks 1..5: silence, the phrase (about 1.2 s to 4.5 s), then silence again.
    ASSERT_EQ(5u, r.levels.size()) << r.result.out;
    EXPECT_LT(r.levels[0], 5);
    EXPECT_GT(*std::max_element(r.levels.begin() + 1, r.levels.begin() + 4), 40);
    EXPECT_LT(r.levels[4], 5);

    // The raw file: directories made, 8 kHz, left = right, the microphone's sound.
    const std::string raw = r.writable + "/a/b/c.raw";
    ASSERT_TRUE(exists(raw));
    const std::string bytes = readFile(raw);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        ASSERT_EQ(bytes[i], bytes[i + 2]) << i;
        ASSERT_EQ(bytes[i + 1], bytes[i + 3]) << i;
    }
    EXPECT_NEAR(6.0, double(bytes.size()) / (8000 * 4), 0.5);  // captured until the stop at 6 s
    const std::vector<short> heard = speechFiles::readRaw(raw);
    std::vector<short> expected = speechFiles::readAt8k(mic);
    expected.resize(std::min(expected.size(), heard.size()));
    EXPECT_GT(speechFiles::bestCorrelation(expected, heard, 4), 0.95);
    EXPECT_NE(-1, findLine(r.err, "CVoice:m_szFilename " + r.writable + "/a/b/c.raw"));

    EXPECT_NE(-1, findLine(lines(r.result.out), "path\t" + r.writable + "/voice/x/y.mp3"));
    EXPECT_NE(-1, findLine(lines(r.result.out), "Encoded\ttrue"));
    std::vector<short> decoded;
    long rate = 0;
    int channels = 0;
    EXPECT_TRUE(speechFiles::decodeMp3(r.writable + "/voice/x/y.mp3", decoded, rate, channels));
    EXPECT_EQ(8000, rate);
}

TEST(RecorderHost, AStopBeforeTheLimitIsTheOnlyStop) {
    TempDir dir;
    Recording r = record(dir, mainScript(3, 2.5, true, true), writeMic(dir), 60 * 10);
    ASSERT_EQ(0, r.result.exitCode) << r.result.err;
    EXPECT_EQ(3, r.recordStop);
    EXPECT_EQ(1, count(r.err, "CVoice::stop."));
    EXPECT_EQ(0, count(r.err, "CVoice:timeout"));
    EXPECT_EQ(2u, r.levels.size());
}

// Without a level handler no level is asked for; without a stop handler the tick still
// ends once the Java side reports the file complete. Without --mic the microphone hears
// silence.
TEST(RecorderHost, WithoutHandlersOrMicrophoneTheRecordingStillEnds) {
    TempDir dir;
    Recording r = record(dir, mainScript(2, 0, false, false), "", 60 * 6);
    ASSERT_EQ(0, r.result.exitCode) << r.result.err;
    EXPECT_EQ(0, count(r.err, "CVoice:onTick voice:"));
    const int end = findLine(r.err, "m_bWaitForStop getTerminal:1");
    ASSERT_NE(-1, end) << r.result.err;
    EXPECT_EQ(-1, findLine(r.err, "CVoice:onTick", end + 1));
    EXPECT_EQ(-1, r.recordStop);
    const std::string raw = readFile(r.writable + "/a/b/c.raw");
    EXPECT_NEAR(2.0, double(raw.size()) / (8000 * 4), 0.5);
    EXPECT_EQ(std::string::npos, raw.find_first_not_of('\0'));
}

}  // namespace

namespace {

// A raw file the Java recorder cannot create: "start" fails, so nothing is scheduled and
// no event comes.
TEST(RecorderHost, ARecordingThatCannotStartSendsNothing) {
    TempDir dir;
    writeFile(dir / "writable/a", "a file where the directory should be");
    Recording r = record(dir, mainScript(1, 0, true, true), "", 60 * 3);
    ASSERT_EQ(0, r.result.exitCode) << r.result.err;
    EXPECT_NE(-1, findLine(r.err, "ValdorAudioRecord: can not create")) << r.result.err;
    EXPECT_EQ(-1, findLine(r.err, "Recorder Start."));
    EXPECT_EQ(-1, findLine(r.err, "CVoice:onTick"));
    EXPECT_TRUE(r.levels.empty());
    EXPECT_EQ(-1, r.recordStop);
}

}  // namespace
