// The game's log line, the bounded formatter and directory creation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/GameLog.h"
#include "app/PathManager.h"
#include "engine/base/Log.h"
#include "support/TestSupport.h"

using namespace testing_support;

TEST(GameLog, LongMessagesAreCutAndStillEndWithANewline) {
    struct Case {
        size_t length;
        // The limit is 16380 characters of message: 16380 pass whole, 16381 lose one, and 40000
        // are cut to the same length.
        size_t kept;
    } cases[] = {{10, 10}, {16380, 16380}, {16381, 16380}, {40000, 16380}};
    for (const Case& c : cases) {
        LogCapture capture;
        std::string message(c.length, 'x');
        __log("%s", message.c_str());
        std::vector<std::string> got = capture.lines();
        // An overlong message stays one line; the rest is dropped, not carried over to a second.
        ASSERT_EQ(1u, got.size());
        std::string expected = "D/" + std::string(engine::kLogTag) + ": " + std::string(c.kept, 'x');
        EXPECT_EQ(expected, got[0]) << c.length;  // the sink drops the one trailing newline
        std::vector<std::string> console = engine::Console::getInstance()->recentLines();
        ASSERT_FALSE(console.empty());
        // Unlike the captured line, the console's copy still has its newline, which shows that the
        // cut leaves room for it.
        EXPECT_EQ(std::string(c.kept, 'x') + "\n", console.back()) << c.length;
    }
}

TEST(GameLog, BoundedFormatter) {
    char buffer[8];
    // The result is the full length of patch-12345, 11, not what fitted: eight bytes hold seven
    // characters and the terminator, so patch-1 remains.
    EXPECT_EQ(11, c_sprintf(buffer, sizeof buffer, "%s-%d", "patch", 12345));
    EXPECT_STREQ("patch-1", buffer);
    EXPECT_EQ(2, c_sprintf(buffer, sizeof buffer, "%d", 42));
    EXPECT_STREQ("42", buffer);
}

TEST(PathManager, CreateDirectory) {
    TempDir dir;
    // The mask belongs to the whole process, so it is restored right after the call, before an
    // ASSERT could leave the test. With 077 set, group and others lose all their bits.
    mode_t old = umask(077);
    EXPECT_TRUE(PathManager::CreateDirectory((dir / "made").c_str()));
    umask(old);
    struct stat st;
    ASSERT_EQ(0, stat((dir / "made").c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777u);  // the process mask applies: nobody else may plant files
    EXPECT_TRUE(PathManager::CreateDirectory((dir / "made").c_str()));        // already there
    writeFile(dir / "plain", "x");
    EXPECT_TRUE(PathManager::CreateDirectory((dir / "plain").c_str()));       // exists as a file
    // Only the last part of a path is created, so a missing parent is a failure.
    EXPECT_FALSE(PathManager::CreateDirectory((dir / "missing/child").c_str()));  // parent missing
    EXPECT_FALSE(PathManager::CreateDirectory(nullptr));
}
