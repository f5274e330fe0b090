// ZIP extraction on several threads against the same on one: for archives that succeed and
// for ones failing at one entry or more, the same result, the same log lines in the same
// order, and every entry that one thread hands over handed over whole.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "engine/base/Log.h"
#include "engine/io/ZipReader.h"
#include "engine/io/ZipWriter.h"
#include "support/TestSupport.h"

using namespace testing_support;
using LogLine = engine::ZipReader::LogLine;

namespace {

// What both kinds of extraction do with an entry: names starting "refuse" are refused
// before any data, data of names starting "nowrite" fails; each step logs a line.
class Recorder {
public:
    // Log lines go out through `lines` and not straight to the log, so that each kind of
    // extraction decides where they end up.
    bool directory(const engine::ZipReader::EntryInfo& info, const LogLine& lines) {
        lines("directory " + info.name);
        return refuse(info.name, lines);
    }
    bool prepare(const engine::ZipReader::EntryInfo& info, const LogLine& lines) {
        lines("prepare " + info.name);
        return refuse(info.name, lines);
    }
    // A refused write returns before the lock and stores nothing, so such an entry has no bytes
    // here. The lock is needed because workers append for different entries at the same time.
    bool data(const std::string& name, const uint8_t* bytes, size_t length, const LogLine& lines) {
        if (name.compare(0, 7, "nowrite") == 0) {
            lines("can not write " + name);
            return false;
        }
        std::lock_guard<std::mutex> lock(_mutex);
        _data[name].append(reinterpret_cast<const char*>(bytes), length);
        return true;
    }
    // Only here does an entry count as finished. One that fails midway keeps its partial bytes in
    // _data and never shows up in _ended, the map the test compares.
    void end(const std::string& name, const LogLine& lines) {
        lines("end " + name);
        std::lock_guard<std::mutex> lock(_mutex);
        _ended[name] = _data[name];
    }
    std::map<std::string, std::string> ended() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _ended;
    }

private:
    // Matches by prefix, so "refuse5.bin" and the directory "refuse/" are both refused. The line
    // logged here follows the caller's own "prepare" or "directory" line.
    static bool refuse(const std::string& name, const LogLine& lines) {
        if (name.compare(0, 6, "refuse") != 0) return true;
        lines("refused " + name);
        return false;
    }
    std::mutex _mutex;  // guards _data and _ended
    std::map<std::string, std::string> _data, _ended;
};

// Passes the calls of a one-thread extraction on to the Recorder. data() and end() are not told
// the entry, so begin() keeps its name; one name is enough as entries come one after another.
class OneThread : public engine::ZipReader::Sink {
public:
    explicit OneThread(Recorder& r) : _r(r) {}
    bool directory(const engine::ZipReader::EntryInfo& info) override { return _r.directory(info, log()); }
    bool begin(const engine::ZipReader::EntryInfo& info) override {
        _name = info.name;
        return _r.prepare(info, log());
    }
    bool data(const uint8_t* bytes, size_t length) override { return _r.data(_name, bytes, length, log()); }
    bool end() override {
        _r.end(_name, log());
        return true;
    }

private:
    static LogLine log() { return engine::ZipReader::logToEngine; }
    Recorder& _r;
    std::string _name;
};

// The same for several threads, where entries overlap. The name is kept per worker, and since a
// worker touches only its own slot, the vector needs no lock.
class Threads : public engine::ZipReader::ParallelSink {
public:
    // Eight slots cover the four threads used at most below. at() throws for a worker number of 8
    // or more, so a test with more threads needs more slots.
    explicit Threads(Recorder& r) : _r(r), _names(8) {}
    bool directory(const engine::ZipReader::EntryInfo& info, const LogLine& lines) override {
        return _r.directory(info, lines);
    }
    bool prepare(const engine::ZipReader::EntryInfo& info, const LogLine& lines) override {
        return _r.prepare(info, lines);
    }
    // Logs nothing: the one-thread sink has no line to match it, since its begin() does the work
    // of prepare() here. A line added here would make the logs differ.
    bool begin(unsigned worker, size_t, const engine::ZipReader::EntryInfo& info, const LogLine&) override {
        _names.at(worker) = info.name;
        return true;
    }
    bool data(unsigned worker, const uint8_t* bytes, size_t length, const LogLine& lines) override {
        return _r.data(_names.at(worker), bytes, length, lines);
    }
    bool end(unsigned worker, size_t, const LogLine& lines) override {
        _r.end(_names.at(worker), lines);
        return true;
    }

private:
    Recorder& _r;
    std::vector<std::string> _names;  // the entry each worker writes
};

struct Outcome {
    bool ok = false;
    std::vector<std::string> log;
    std::map<std::string, std::string> ended;
};

// `threads` 0 means the plain one-thread extraction, while 1 already takes the parallel path with
// a single worker. The other two numbers are the same in both calls, so the runs stay comparable.
Outcome extract(const std::string& path, unsigned threads) {
    Outcome o;
    Recorder recorder;
    LogCapture log;
    auto zip = engine::ZipReader::openFile(path);
    if (!zip) return o;
    if (threads == 0) {
        OneThread sink(recorder);
        o.ok = zip->extractTo(sink, 65535, 8192);
    } else {
        Threads sink(recorder);
        o.ok = zip->extractParallel(sink, threads, 65535, 8192);
    }
    o.log = log.lines();
    o.ended = recorder.ended();
    return o;
}

}  // namespace

TEST(ZipParallel, SameOutcomeAndLinesAsOneThread) {
    struct Case {
        const char* what;
        std::vector<std::string> names;  // "*" before a name: its CRC fails
    };
    const std::vector<std::string> good = {"a/", "a/one.bin", "a/b/two.bin", "three.bin", "c/", "c/four.bin",
                                           "c/five.bin", "six.bin", "seven.bin", "d/eight.bin"};
    // Failures of different kinds share an archive so that their order matters. In the fourth case
    // the failing write is the third entry, ahead of both entries with a bad CRC.
    const Case cases[] = {
        {"all good", good},
        {"a CRC failure before a refused name",
         {"a/", "a/one.bin", "*a/two.bin", "three.bin", "four.bin", "refuse5.bin", "six.bin"}},
        {"a refused name after good entries", {"a/", "a/one.bin", "two.bin", "three.bin", "refuse/", "six.bin"}},
        {"a write failure between CRC failures",
         {"one.bin", "two.bin", "nowrite3.bin", "four.bin", "*five.bin", "six.bin", "*seven.bin"}},
        {"the first entry fails its CRC", {"*one.bin", "two.bin", "three.bin", "four.bin"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "case.zip";
        {
            auto zip = engine::ZipWriter::create(path);
            // Restarted for each case but running on across its entries, so contents differ
            // between entries yet are the same on each run of the test.
            uint32_t seed = 1;
            size_t size = 300000;
            for (const std::string& name : c.names) {
                const std::string bare = name[0] == '*' ? name.substr(1) : name;
                if (bare.back() == '/') {
                    zip->addDirectory(bare);
                    continue;
                }
                // Sizes grow by 1000 per entry, 301000, 302000 and so on, so data handed over
                // under a wrong name can not pass as equal.
                std::string bytes(size += 1000, '\0');
                // Takes the top byte of a linear congruential generator; the unsigned arithmetic
                // wraps at 32 bits. From seed 1 the state becomes 0x41C67EA6 and the first byte
                // 0x41.
                for (char& ch : bytes) ch = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
                ASSERT_TRUE(zip->add(bare, bytes, engine::ZipWriter::Method::Stored));
            }
            ASSERT_TRUE(zip->close());
        }
        std::string bytes = readFile(path);
        // Done on the closed file, whose headers hold the final CRCs. The "*" is only a mark in
        // the table, so the entry is looked up without it.
        for (const std::string& name : c.names) {
            if (name[0] != '*') continue;
            ZipHeaders h = zipHeaders(bytes, name.substr(1));
            bytes[h.local + 14] ^= 1;
            bytes[h.central + 16] ^= 1;
        }
        writeFile(path, bytes);

        const Outcome one = extract(path, 0);
        // Checks the one-thread run against the table first; otherwise two runs that are wrong in
        // the same way would agree and pass.
        EXPECT_EQ(c.names == good, one.ok);
        for (unsigned threads : {1u, 4u}) {
            const Outcome many = extract(path, threads);
            EXPECT_EQ(one.ok, many.ok) << threads;
            EXPECT_EQ(one.log, many.log) << threads;
            // Past a failure, workers may have finished entries already: those come on top.
            for (const auto& entry : one.ended)
                EXPECT_TRUE(many.ended.count(entry.first) && many.ended.at(entry.first) == entry.second)
                    << entry.first;
            // With the check above that nothing is missing or different, equal counts make the two
            // maps identical.
            if (one.ok) EXPECT_EQ(one.ended.size(), many.ended.size()) << threads;
        }
    }
}
