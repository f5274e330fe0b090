// Reading the configuration profile: plain and encrypted XML, duplicates, missing
// values and broken files, with the log lines they give.
#include <gtest/gtest.h>

#include "app/CGameConfig.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// Only direct children of the root that are called element and carry both a label and a value are
// expected in the table; the other rows probe what must be left out. Each %s stands for the prefix
// that profileFor puts in.
const char* const kProfile =
    "<?xml version=\"1.0\"?>\n<root>\n"
    "  <element label=\"%s.update_url\" value=\"http://example.test/v.xml\"/>\n"
    "  <element label=\"%s.dup\" value=\"first\"/>\n"
    "  <element label=\"%s.dup\" value=\"second\"/>\n"
    "  <element label=\"%s.novalue\"/>\n"
    "  <element value=\"nolabel\"/>\n"
    "  <other label=\"%s.other\" value=\"x\"/>\n"
    "  <group><element label=\"%s.nested\" value=\"x\"/></group>\n"
    "  <element label=\"%s.entity\" value=\"a &amp; b\" extra=\"ignored\">text</element>\n"
    "</root>\n";

std::string profileFor(const std::string& prefix) {
    std::string out = kProfile;
    // The search starts again from the front after each replacement, so a prefix that itself
    // contained %s would never let the loop end.
    for (size_t pos; (pos = out.find("%s")) != std::string::npos;) out.replace(pos, 2, prefix);
    return out;
}

TEST(Profile, PlainAndEncryptedGiveTheSameTable) {
    // Both passes load into the same config object, so each takes its own prefix; with a shared
    // one, the encrypted pass could succeed on values left by the plain pass.
    for (bool encrypted : {false, true}) {
        TempDir dir;
        std::string prefix = encrypted ? "enc" : "plain";
        std::string xml = profileFor(prefix);
        writeFile(dir / "profile.ccz", encrypted ? encryptContent(xml) : xml);
        LogCapture log;
        CGameConfig* config = CGameConfig::getInstance();
        ASSERT_TRUE(config->init((dir / "profile.ccz").c_str()));
        auto get = [&](const std::string& key) {
            const char* v = config->GetString((prefix + key).c_str(), nullptr);
            return v ? std::string(v) : std::string("<null>");
        };
        EXPECT_EQ("http://example.test/v.xml", get(".update_url"));
        EXPECT_EQ("second", get(".dup"));
        EXPECT_EQ("<null>", get(".novalue"));
        EXPECT_EQ("<null>", get(".other"));
        EXPECT_EQ("<null>", get(".nested"));
        EXPECT_EQ("a & b", get(".entity"));
        // Two entries share the dup label and only the second meets an existing key, hence one
        // line. This needs a prefix that no earlier load has used.
        EXPECT_EQ(1, log.count("GameConfig:" + prefix + ".dup is too many"));
        EXPECT_EQ(0, log.count("GameConfig:" + prefix + ".novalue"));
        EXPECT_TRUE(log.contains("D/engine: aaaa"));
    }
}

TEST(Profile, UnparsableFilesAddNothing) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"short", "<a"},
        {"broken", "<root><element label=\"broken.key\" value=\"v\"></root"},
        {"bad encryption", std::string("Tq8vLm2X") + "\x01\x02\x03"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir / "profile.ccz", c.bytes);
        LogCapture log;
        EXPECT_FALSE(CGameConfig::getInstance()->init((dir / "profile.ccz").c_str())) << c.name;
        EXPECT_TRUE(log.contains("Error when parse GameConfig.")) << c.name;
        // The broken case holds a complete element before its bad closing tag, so a null here
        // shows that nothing read ahead of the error is kept.
        EXPECT_EQ(nullptr, CGameConfig::getInstance()->GetString("broken.key", nullptr));
    }
    LogCapture log;
    // A file that cannot be opened ends the same way as one that cannot be parsed: false and the
    // same log line.
    EXPECT_FALSE(CGameConfig::getInstance()->init("/nonexistent/profile.ccz"));
    EXPECT_TRUE(log.contains("Error when parse GameConfig."));
}

TEST(Profile, ShortPlainFileAndEmptyRoot) {
    TempDir dir;
    writeFile(dir / "profile.ccz", "<r/>");  // fewer than 8 bytes: plain text
    // A root without entries is still a success; false is for files that do not parse, not for
    // files that add nothing.
    EXPECT_TRUE(CGameConfig::getInstance()->init((dir / "profile.ccz").c_str()));
}

TEST(Profile, FileOverridesEarlierValuesAndAddStringReplaces) {
    TempDir dir;
    CGameConfig* config = CGameConfig::getInstance();
    // Puts the key in the table first, so the single file entry for it counts as a duplicate: it
    // logs one line and replaces the value.
    config->AddString("override.key", "before");
    writeFile(dir / "profile.ccz", "<r><element label=\"override.key\" value=\"file\"/></r>");
    LogCapture log;
    ASSERT_TRUE(config->init((dir / "profile.ccz").c_str()));
    EXPECT_STREQ("file", config->GetString("override.key", nullptr));
    EXPECT_EQ(1, log.count("GameConfig:override.key is too many"));
    config->AddString("override.key", "after");
    EXPECT_STREQ("after", config->GetString("override.key", nullptr));
}

}  // namespace
