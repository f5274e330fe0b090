// XXTEA and the encrypted-content convention; ZIP archives written and read back from
// files and memory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "engine/io/Xxtea.h"
#include "engine/io/ZipReader.h"
#include "engine/io/ZipWriter.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {
const std::string kKey = "Kp3wRz7N";
// Eight bytes long, which the tests below count on: the size check adds 8 for it, and "Tq8vLm2" is
// this sign less its last character.
const std::string kSign = "Tq8vLm2X";

// Returns the output even when decoding fails, so a caller can check both the result and that a
// refusal left nothing behind.
std::vector<uint8_t> decode(const std::string& content, bool* ok = nullptr) {
    std::vector<uint8_t> out;
    bool result = engine::Xxtea::decodeContent(reinterpret_cast<const uint8_t*>(content.data()), content.size(),
                                               kKey, kSign, out);
    if (ok) *ok = result;
    return out;
}
}  // namespace

TEST(Xxtea, RoundTripsEveryLength) {
    // The short lengths lie on and around multiples of four, where the padding to 32-bit words
    // changes.
    for (size_t length : {0, 1, 2, 3, 4, 5, 7, 8, 9, 63, 64, 65, 1000, 70001}) {
        std::string plain;
        // The values wrap at 256, so the longer texts hold zero bytes too: at i = 219, 219 * 7 + 3
        // = 1536 = 6 * 256. Code that stopped at a zero would cut them short.
        for (size_t i = 0; i < length; ++i) plain += static_cast<char>(i * 7 + 3);
        std::vector<uint8_t> encoded = engine::Xxtea::encodeContent(reinterpret_cast<const uint8_t*>(plain.data()),
                                                                    plain.size(), kKey, kSign);
        ASSERT_EQ(0, memcmp(encoded.data(), kSign.data(), 8));
        // The data rounded up to whole words, and one word more. For length 5 that is (5 + 3) / 4
        // + 1 = 3 words, so 8 + 12 = 20 bytes with the sign. Length 0 would give one word by this
        // formula, hence its own case.
        const size_t words = length == 0 ? 2 : (length + 3) / 4 + 1;  // the cipher needs two
        EXPECT_EQ(8 + words * 4, encoded.size()) << length;
        bool ok = false;
        std::vector<uint8_t> back = decode(std::string(encoded.begin(), encoded.end()), &ok);
        EXPECT_TRUE(ok) << length;
        EXPECT_EQ(plain, std::string(back.begin(), back.end())) << length;
    }
}

TEST(Xxtea, RejectsWhatItCannotDecrypt) {
    std::string plain = "some text to hide";
    std::vector<uint8_t> good = engine::Xxtea::encodeContent(reinterpret_cast<const uint8_t*>(plain.data()),
                                                             plain.size(), kKey, kSign);
    // Differs from the good content in its key alone. The sign still matches, so the refusal has
    // to come from the decryption and not from the sign check.
    std::vector<uint8_t> wrongKey = engine::Xxtea::encodeContent(reinterpret_cast<const uint8_t*>(plain.data()),
                                                                 plain.size(), "other-key", kSign);
    // The 17 characters encode to 8 + 6 * 4 = 32 bytes. Cutting 8 leaves the sign and four whole
    // words, a length that is valid in itself, so only the decrypted content can show the loss.
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"sign only", kSign},
        {"shorter than 8 bytes after the sign", kSign + "1234567"},
        {"wrong key", std::string(wrongKey.begin(), wrongKey.end())},
        {"cut short", std::string(good.begin(), good.end() - 8)},
    };
    for (const Case& c : cases) {
        bool ok = true;
        EXPECT_TRUE(decode(c.content, &ok).empty()) << c.name;
        EXPECT_FALSE(ok) << c.name;
    }
}

TEST(Xxtea, UnsignedContentIsUsedUnchanged) {
    // "Tq8vLm2" is one byte short of the sign and must count as plain. The last text needs its
    // explicit length 3, as its first byte is zero and would otherwise end it.
    for (std::string text : {std::string(), std::string("plain"), std::string("Tq8vLm2"), std::string("\0\1\2", 3)}) {
        bool ok = false;
        std::vector<uint8_t> out = decode(text, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(text, std::string(out.begin(), out.end()));
    }
}

TEST(Zip, WrittenArchivesReadBackFromFileAndMemory) {
    TempDir dir;
    std::string big(200000, 'z');
    writeZip(dir / "a.zip", {{"dir/", ""}, {"dir/one.txt", "one"}, {"empty.bin", ""}, {"big.txt", big}});
    std::string bytes = readFile(dir / "a.zip");
    auto fromFile = engine::ZipReader::openFile(dir / "a.zip");
    auto fromMemory = engine::ZipReader::openMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // Raw pointers, because an initializer list copies its elements and a unique_ptr can not be
    // copied. The two owners above must outlive the loop.
    for (auto* zip : {fromFile.get(), fromMemory.get()}) {
        ASSERT_NE(nullptr, zip);
        uint64_t count = 0;
        ASSERT_TRUE(zip->entryCount(count));
        EXPECT_EQ(4u, count);
        std::vector<std::string> names;
        ASSERT_TRUE(zip->forEachEntry([&](const engine::ZipReader::EntryInfo& info, std::vector<uint8_t>& data) {
            names.push_back(info.name + (info.isDirectory ? "(d)" : "") + ":" + std::to_string(data.size()));
            return true;
        }));
        // Compared as an ordered list: the walk has to give the entries in the order they were
        // written, with the directory marked and without data.
        EXPECT_EQ((std::vector<std::string>{"dir/(d):0", "dir/one.txt:3", "empty.bin:0", "big.txt:200000"}), names);
        std::vector<uint8_t> out;
        ASSERT_TRUE(zip->readEntry("big.txt", out));
        EXPECT_EQ(big, std::string(out.begin(), out.end()));
        EXPECT_FALSE(zip->readEntry("missing.txt", out));
    }
}

TEST(Zip, NotAnArchive) {
    TempDir dir;
    writeFile(dir / "x.zip", "this is not a zip archive at all");
    EXPECT_EQ(nullptr, engine::ZipReader::openFile(dir / "x.zip"));
    EXPECT_EQ(nullptr, engine::ZipReader::openFile(dir / "missing.zip"));
    // Begins with the signature of a ZIP local file header, so looking at the first four bytes is
    // not enough to refuse it.
    const std::string text = "PK\x03\x04 broken";
    EXPECT_EQ(nullptr, engine::ZipReader::openMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// An archive without entries, as every ZIP writer makes it (nothing but the end record),
// opens from a file and from memory and holds nothing.
TEST(Zip, EmptyArchive) {
    TempDir dir;
    writeZip(dir / "empty.zip", {});
    const std::string bytes = readFile(dir / "empty.zip");
    // The size of an end record without a comment, which shows that nothing else was written.
    ASSERT_EQ(22u, bytes.size());
    auto fromFile = engine::ZipReader::openFile(dir / "empty.zip");
    auto fromMemory = engine::ZipReader::openMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    for (auto* zip : {fromFile.get(), fromMemory.get()}) {
        ASSERT_NE(nullptr, zip);
        // Starts at 1 so that the zero expected below has to come from the call.
        uint64_t count = 1;
        ASSERT_TRUE(zip->entryCount(count));
        EXPECT_EQ(0u, count);
        EXPECT_TRUE(
            zip->forEachEntry([](const engine::ZipReader::EntryInfo&, std::vector<uint8_t>&) { return false; }));
        std::vector<uint8_t> out;
        EXPECT_FALSE(zip->readEntry("a", out));
    }
}

// Entries whose headers lie are refused without harm: data failing its CRC, stored or
// deflated, and a declared size far beyond what the archive holds, read under an
// address-space limit smaller than that size.
TEST(Zip, EntriesThatLieAreRefused) {
    TempDir dir;
    // Writes an archive with the single entry "e", then lets `alter` patch its raw bytes. Patches
    // must keep the length, or the offsets in `h` no longer fit.
    auto lie = [&](const std::string& entryData, bool stored, auto alter) {
        auto zip = engine::ZipWriter::create(dir / "lie.zip");
        zip->add("e", entryData, stored ? engine::ZipWriter::Method::Stored : engine::ZipWriter::Method::Deflated);
        zip->close();
        std::string bytes = readFile(dir / "lie.zip");
        ZipHeaders h = zipHeaders(bytes, "e");
        alter(bytes, h);
        return bytes;
    };
    // The archive must still open; then both the read by name and the walk have to fail. One that
    // does not open counts as not refused, so a patch that breaks too much fails the test.
    auto refused = [](const std::string& bytes) {
        auto zip = engine::ZipReader::openMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        std::vector<uint8_t> out;
        return zip && !zip->readEntry("e", out) &&
               !zip->forEachEntry([](const engine::ZipReader::EntryInfo&, std::vector<uint8_t>&) { return true; });
    };
    auto badCrc = [](std::string& b, const ZipHeaders& h) {
        // The CRC-32 field, at offset 14 of the local header and 16 of the central one. Both
        // copies get the same flipped bit, so they still agree with each other and only the data
        // contradicts them.
        b[h.local + 14] ^= 1;
        b[h.central + 16] ^= 1;
    };
    EXPECT_TRUE(refused(lie(std::string(5000, 'd'), false, badCrc)));
    EXPECT_TRUE(refused(lie(std::string(5000, 's'), true, badCrc)));
    EXPECT_TRUE(
        refused(lie(std::string(5000, 's'), true, [](std::string& b, const ZipHeaders& h) { b[h.data] ^= 1; })));

    const std::string huge = lie(std::string(100000, 'z'), false, [](std::string& b, const ZipHeaders& h) {
        // The uncompressed size in both headers. The value stays below 0xFFFFFFFF, which in ZIP
        // would mean that the real size is in a ZIP64 field.
        setLe32(b, h.local + 22, 0xE4000000u);  // 3.8 GB
        setLe32(b, h.central + 24, 0xE4000000u);
    });
    ASSERT_LT(huge.size(), 1000u);
    // Must run in a process of its own: it lowers the hard limit too and ends in exit(). Under 1
    // GiB of address space a buffer of the declared 3.8 GB can not be had, so code that reserves
    // it up front fails here.
    auto underLimit = [&] {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 1u << 30;
        setrlimit(RLIMIT_AS, &limit);
        exit(refused(huge) ? 0 : 1);
    };
#if VALDOR_UNDER_SANITIZER
    (void)underLimit;  // a sanitizer's shadow memory does not fit under such a limit
    EXPECT_TRUE(refused(huge));
#else
    EXPECT_EXIT(underLimit(), ::testing::ExitedWithCode(0), "");
#endif
}
