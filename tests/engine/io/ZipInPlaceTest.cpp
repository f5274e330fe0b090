// Stored entries of memory archives come to a sink whole, from where they lie in the
// archive; every other entry, and a stored one whose headers lie, is streamed as before.
// Archives written with the real writer, read from memory (in place and copied) and from
// a file. Main test thread.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/io/ZipReader.h"
#include "engine/io/ZipWriter.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// What a sink saw of each entry: its bytes, and whether they came whole and from where.
struct Seen {
    std::string name;
    std::string bytes;
    bool whole = false;
    const uint8_t* at = nullptr;
};

class RecordingSink : public engine::ZipReader::Sink {
public:
    bool directory(const engine::ZipReader::EntryInfo& info) override {
        seen.push_back({info.name, "", false, nullptr});
        return true;
    }
    bool begin(const engine::ZipReader::EntryInfo& info) override {
        seen.push_back({info.name, "", false, nullptr});
        return true;
    }
    bool data(const uint8_t* bytes, size_t length) override {
        seen.back().bytes.append(reinterpret_cast<const char*>(bytes), length);
        return true;
    }
    bool end() override { return true; }
    bool whole(const engine::ZipReader::EntryInfo& info, const uint8_t* bytes, size_t length) override {
        seen.push_back({info.name, std::string(reinterpret_cast<const char*>(bytes), length), true, bytes});
        return true;
    }
    std::vector<Seen> seen;
};

std::string binary(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + 7);
    return s;
}

std::string archive(const TempDir& dir, const std::vector<std::pair<std::string, engine::ZipWriter::Method>>& entries,
                    const std::function<std::string(const std::string&)>& content) {
    auto zip = engine::ZipWriter::create(dir / "a.zip");
    for (const auto& e : entries) {
        bool ok = e.first.back() == '/' ? zip->addDirectory(e.first) : zip->add(e.first, content(e.first), e.second);
        EXPECT_TRUE(ok) << e.first;
    }
    EXPECT_TRUE(zip->close());
    return readFile(dir / "a.zip");
}

TEST(ZipInPlace, StoredEntriesOfMemoryArchivesComeWholeFromWhereTheyLie) {
    TempDir dir;
    using M = engine::ZipWriter::Method;
    auto content = [](const std::string& name) { return name == "big.bin" ? binary(100000) : "text of " + name; };
    const std::string bytes = archive(
        dir, {{"a.txt", M::Stored}, {"dir/", M::Stored}, {"big.bin", M::Stored}, {"c.txt", M::Deflated}, {"empty", M::Stored}},
        content);
    writeFile(dir / "b.zip", bytes);
    const auto* begin = reinterpret_cast<const uint8_t*>(bytes.data());

    struct Case {
        const char* how;
        std::unique_ptr<engine::ZipReader> zip;
        bool inPlace;  // stored entries come whole, from the caller's bytes
        bool whole;    // stored entries come whole
    };
    Case cases[] = {{"in place", engine::ZipReader::openMemoryInPlace(begin, bytes.size()), true, true},
                    {"copied", engine::ZipReader::openMemory(begin, bytes.size()), false, true},
                    {"file", engine::ZipReader::openFile(dir / "b.zip"), false, false}};
    for (Case& c : cases) {
        ASSERT_NE(nullptr, c.zip) << c.how;
        RecordingSink sink;
        ASSERT_TRUE(c.zip->extractTo(sink)) << c.how;
        ASSERT_EQ(5u, sink.seen.size()) << c.how;
        for (const Seen& s : sink.seen) {
            const bool stored = s.name != "c.txt" && s.name != "dir/";
            EXPECT_EQ(s.name == "dir/" ? "" : content(s.name), s.bytes) << c.how << " " << s.name;
            EXPECT_EQ(stored && c.whole, s.whole) << c.how << " " << s.name;
            const bool inCallersBytes = s.at >= begin && s.at < begin + bytes.size();
            EXPECT_EQ(stored && c.inPlace, inCallersBytes) << c.how << " " << s.name;
        }
    }
    // Whole-entry reads go the same way and give the same bytes.
    auto zip = engine::ZipReader::openMemoryInPlace(begin, bytes.size());
    std::vector<uint8_t> out;
    ASSERT_TRUE(zip->readEntry("big.bin", out));
    EXPECT_EQ(binary(100000), std::string(out.begin(), out.end()));
}

// A stored entry whose headers lie is streamed, which finds and reports the lie: data
// failing its CRC, a size beyond the archive, compressed and stored sizes that differ.
TEST(ZipInPlace, StoredEntriesThatLieAreStreamedAndRefused) {
    TempDir dir;
    struct Case {
        const char* what;
        std::function<void(std::string&, const ZipHeaders&)> alter;
        const char* logged;
    } cases[] = {
        {"data changed", [](std::string& b, const ZipHeaders& h) { b[h.data + 10] ^= 1; }, "fails its CRC check"},
        {"size beyond the archive",
         [](std::string& b, const ZipHeaders& h) {
             for (size_t at : {h.local + 18, h.local + 22}) setLe32(b, at, 0x00100000u);
             for (size_t at : {h.central + 20, h.central + 24}) setLe32(b, at, 0x00100000u);
         },
         "can not read zip file e"},
        {"compressed size larger",
         [](std::string& b, const ZipHeaders& h) {
             setLe32(b, h.local + 18, 5001);
             setLe32(b, h.central + 20, 5001);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        std::string bytes =
            archive(dir, {{"e", engine::ZipWriter::Method::Stored}, {"after", engine::ZipWriter::Method::Stored}},
                    [](const std::string& name) { return name == "e" ? std::string(5000, 's') : std::string("after"); });
        c.alter(bytes, zipHeaders(bytes, "e"));
        auto zip = engine::ZipReader::openMemoryInPlace(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ASSERT_NE(nullptr, zip) << c.what;
        RecordingSink sink;
        LogCapture log;
        const bool ok = zip->extractTo(sink);
        ASSERT_FALSE(sink.seen.empty()) << c.what;
        EXPECT_FALSE(sink.seen[0].whole) << c.what;
        if (c.logged) {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_TRUE(log.contains(c.logged)) << c.what;
        } else {
            // The entry's declared size is what streaming gives: read whole and sound.
            EXPECT_TRUE(ok) << c.what;
            EXPECT_EQ(std::string(5000, 's'), sink.seen[0].bytes) << c.what;
        }
    }
}

}  // namespace
