// The demo's voice on the real host: its round trip against the demo's own voice server run
// as a process on 127.0.0.1 (the spoken phrase is recorded from --mic, posted, fetched back
// and heard in the mix-down, and no sample of that mix-down clips), and its chat with the
// demo's second player on a host of its own, through a Prosody run by the test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include <sndfile.h>

#include "support/ChatServer.h"
#include "support/LocalHttpServer.h"
#include "support/MixMeter.h"
#include "support/SpeechFiles.h"
#include "support/TestSupport.h"

extern char** environ;

using namespace testing_support;

namespace {

// demo/voice_server.py on a free port, stopped with the object.
class DemoVoiceServer {
public:
    explicit DemoVoiceServer(const std::string& store) {
        const std::string url = refusedUrl();  // a port just free
        _port = std::stoi(url.substr(url.rfind(':') + 1));
        const std::string script = sourceDir() + "/demo/voice_server.py";
        const std::string port = std::to_string(_port);
        const char* argv[] = {"/usr/bin/python3", script.c_str(), port.c_str(), store.c_str(), nullptr};
        if (posix_spawn(&_pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) _pid = -1;
    }
    ~DemoVoiceServer() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }
    // True once it accepts connections.
    bool waitUntilListening() const {
        for (int i = 0; i < 100 && _pid > 0; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(uint16_t(_port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            if (up) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(_port) + path; }

private:
    pid_t _pid = -1;
    int _port = 0;
};

// The speech band: a fourth-order high-pass at 400 Hz (two Butterworth biquads). The
// demo's drums are almost all below 300 Hz, a spoken phrase mostly above it.
std::vector<float> speechBand(std::vector<float> samples, int rate) {
    const double w = 2 * M_PI * 400.0 / rate, alpha = std::sin(w) / std::sqrt(2.0), c = std::cos(w);
    const double a0 = 1 + alpha;
    const double b0 = (1 + c) / 2 / a0, b1 = -(1 + c) / a0, b2 = b0, a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
    for (int pass = 0; pass < 2; ++pass) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (float& s : samples) {
            const double y = b0 * s + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = s, y2 = y1, y1 = y;
            s = float(y);
        }
    }
    return samples;
}

// RMS of consecutive 20 ms windows of the speech band.
std::vector<double> envelope(const std::vector<float>& all, int rate) {
    const std::vector<float> samples = speechBand(all, rate);
    const size_t window = size_t(rate / 50);
    std::vector<double> out;
    for (size_t at = 0; at + window <= samples.size(); at += window) {
        double sum = 0;
        for (size_t i = at; i < at + window; ++i) sum += double(samples[i]) * samples[i];
        out.push_back(std::sqrt(sum / double(window)));
    }
    return out;
}

// The best correlation of `part` (mean removed) against any stretch of `whole`.
double bestEnvelopeMatch(const std::vector<double>& part, const std::vector<double>& whole) {
    double best = -1;
    for (size_t lag = 0; lag + part.size() <= whole.size(); ++lag) {
        double ma = 0, mb = 0;
        for (size_t i = 0; i < part.size(); ++i) {
            ma += part[i];
            mb += whole[lag + i];
        }
        ma /= double(part.size());
        mb /= double(part.size());
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < part.size(); ++i) {
            ab += (part[i] - ma) * (whole[lag + i] - mb);
            aa += (part[i] - ma) * (part[i] - ma);
            bb += (whole[lag + i] - mb) * (whole[lag + i] - mb);
        }
        if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

std::vector<float> leftChannel(const std::string& wav, int& rate, long& clipped) {
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    std::vector<short> all(size_t(info.frames) * size_t(info.channels));
    if (file) {
        sf_readf_short(file, all.data(), info.frames);
        sf_close(file);
    }
    rate = info.samplerate;
    clipped = 0;
    std::vector<float> left;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] >= 32767 || all[i] <= -32767) ++clipped;
        if (i % size_t(info.channels) == 0) left.push_back(float(all[i]) / 32768.0f);
    }
    return left;
}

// The demo's package in `dir`/assets, with no update server and `voiceUrl` for its voice server.
void packDemo(const TempDir& dir, const std::string& voiceUrl) {
    const std::string assets = dir / "assets";
    ASSERT_EQ(0, system(("cp -r '" + binaryDir() + "/demo-assets' '" + assets + "'").c_str()));
    writeFile(dir / "profile.xml", "<p><element label=\"update_url\" value=\"" + refusedUrl() +
                                       "version.xml\"/><element label=\"voice_url\" value=\"" + voiceUrl +
                                       "\"/></p>");
    ASSERT_EQ(0, run({packPath(), "profile", dir / "profile.xml", assets + "/profile.ccz", "--encrypt"}).exitCode);
}

// How well the spoken phrase's loudness over time shows up in a mix-down.
// With `reversed`, of the phrase played backwards: a control with the same loudness levels
// in another order.
double phraseMatch(const std::string& phrase, const std::vector<float>& heard, int rate, bool reversed = false) {
    std::vector<float> spoken;
    for (short s : speechFiles::readAt8k(phrase)) spoken.push_back(float(s) / 32768.0f);
    if (reversed) std::reverse(spoken.begin(), spoken.end());
    return bestEnvelopeMatch(envelope(spoken, 8000), envelope(heard, rate));
}

TEST(DemoVoice, ThePhraseMakesTheRoundTripAndIsHeardUnclipped) {
    TempDir dir;
    DemoVoiceServer voiceServer(dir / "store");
    ASSERT_TRUE(voiceServer.waitUntilListening());
    packDemo(dir, voiceServer.url("/voice"));
    const std::string assets = dir / "assets";
    const std::string phrase = binaryDir() + "/demo-voice/phrase.wav";
    const std::string mix = dir / "mix.wav";
    ProcessResult r = run({hostPath(), "--assets", assets, "--writable", dir / "writable", "--mic", phrase,
                           "--audio-out", mix, "--frames", std::to_string(60 * 40)});
    ASSERT_EQ(0, r.exitCode) << r.err;
    const auto out = lines(r.out);
    const int kept = findLine(out, "[voice] the voice server keeps it at " + voiceServer.url("/files/1.mp3"));
    ASSERT_NE(-1, kept) << r.out;
    EXPECT_NE(-1, findLine(out, "[voice] playing the voice message from the server", kept)) << r.out;
    EXPECT_NE(-1, findLine(out, "[voice] voice message done", kept)) << r.out;
    EXPECT_TRUE(exists(dir / "store/1.mp3"));

    int rate = 0;
    long clipped = -1;
    const std::vector<float> heard = leftChannel(mix, rate, clipped);
    ASSERT_GT(rate, 0);
    EXPECT_EQ(0, clipped);
    const double match = phraseMatch(phrase, heard, rate);
    EXPECT_GT(match, 0.8) << match;
}

// The demo player greets the world room; scout, started first, answers with a text and the
// phrase as a voice message, which the demo plays. No voice server here, so the only
// phrase in the demo's mix-down is the one that came through chat.
TEST(DemoVoice, TheDemoChatsWithItsSecondPlayerAndPlaysItsVoiceMessage) {
    chat_test::ChatServer chat({{"tester", "tester-pw"}, {"scout", "scout-pw"}});
    ASSERT_TRUE(chat.running()) << chat.error();
    const std::string server = "127.0.0.1:" + std::to_string(chat.port());
    const std::string phrase = binaryDir() + "/demo-voice/phrase.wav";
    TempDir dir;
    packDemo(dir, refusedUrl() + "voice");
    auto scoutRun = std::async(std::launch::async, [&] {
        return run({hostPath(), "--assets", binaryDir() + "/demo-chat-peer", "--writable", dir / "scout",
                    "--mic", phrase, "--chat", server, "--chat-account", "scout:scout-pw", "--frames", "3600"});
    });
    const std::string mix = dir / "mix.wav";
    ProcessResult r = run({hostPath(), "--assets", dir / "assets", "--writable", dir / "writable", "--mic", phrase,
                           "--chat", server, "--chat-account", "tester:tester-pw", "--audio-out", mix,
                           "--frames", std::to_string(60 * 60)});
    const ProcessResult scout = scoutRun.get();
    ASSERT_EQ(0, r.exitCode) << r.err;
    ASSERT_EQ(0, scout.exitCode) << scout.out << scout.err;
    const auto out = lines(r.out);
    const int in = findLine(out, "[chat] in the world room 1", findLine(out, "[chat] logged in as tester"));
    ASSERT_NE(-1, in) << r.out;
    const int text = findLine(out, "[chat] scout says \"on my way\" (extra {\"from\":\"scout\"})", in);
    ASSERT_NE(-1, text) << r.out << scout.out;
    const int voice = findLine(out, "[chat] voice message from scout, ", text);
    ASSERT_NE(-1, voice) << r.out;
    // scout talks for longer than the phrase lasts, so all of it is in the message however
    // busy the machine.
    const std::string& voiceLine = out[size_t(voice)];
    const size_t ms = voiceLine.find(", ") + 2;
    EXPECT_GE(std::stoi(voiceLine.substr(ms)), long(speechFiles::readAt8k(phrase).size() / 8)) << voiceLine;
    EXPECT_NE(-1, findLine(out, "[chat] voice message played", voice)) << r.out;
    EXPECT_NE(-1, findLine(lines(scout.out), "[scout] tester says \"anyone at the north gate?\"")) << scout.out;

    int rate = 0;
    long clipped = -1;
    const std::vector<float> heard = leftChannel(mix, rate, clipped);
    ASSERT_GT(rate, 0);
    // The game's drums play over the voice here, and how much they overlap it depends on
    // timing; the phrase played backwards, matched against the same mix, shows how well
    // a sound with the phrase's loudness levels matches by chance.
    const double match = phraseMatch(phrase, heard, rate);
    const double control = phraseMatch(phrase, heard, rate, true);
    EXPECT_GT(match, 0.8) << match;
    EXPECT_GT(match, control + 0.2) << match << " against " << control << "\n" << r.out << scout.out;
}

}  // namespace
