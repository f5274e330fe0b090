// Path confinement: a table of names a script might give, with the symlinks a hostile
// writable directory might hold, checked for what is written, refused and left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "engine/io/ConfinedPath.h"
#include "support/TestSupport.h"

using engine::ConfinedPath;
using testing_support::exists;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Checks that names resolved against a root directory cannot be used to write, read, remove or
// create anything beyond it. The fixture builds a root with symlinks that lead to a second
// temporary directory; its tests try names against that root and look for changes in the second
// directory as well as at the result and the reason given. The two tests at the end need no
// fixture: one judges names as text alone, the other opens single paths without following a link.
struct Case {
    const char* name;
    const char* refusal;   // in the reason when refused; null when the write goes through
    const char* writtenAs; // the file, relative to the root, that the write makes
};

class ConfinedPathTest : public ::testing::Test {
protected:
    // The links cover a directory at the top, a file, and a directory one level down, so a name
    // can meet a link at its first, last or a middle part.
    void SetUp() override {
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        writeFile(outside / "victim.txt", "untouched");
        ASSERT_EQ(symlink(outside.path().c_str(), (root + "/link").c_str()), 0);
        ASSERT_EQ(symlink((outside / "victim.txt").c_str(), (root + "/file.mp3").c_str()), 0);
        ASSERT_EQ(mkdir((root + "/voice").c_str(), 0755), 0);
        ASSERT_EQ(symlink(outside.path().c_str(), (root + "/voice/deep").c_str()), 0);
    }
    void expectOutsideUntouched() {
        EXPECT_EQ(readFile(outside / "victim.txt"), "untouched");
        // Names such as link/x.mp3 would create this file if the link were followed.
        EXPECT_FALSE(exists(outside / "x.mp3"));
    }

    TempDir base, outside;
    // A child of base, so that a name climbing one level out would still land in a temporary
    // directory; base is declared first because this initializer uses it.
    const std::string root = base / "writable";
};

}  // namespace

TEST_F(ConfinedPathTest, WritesInsideTheRootOrRefusesWithAReason) {
    // Names are resolved part by part: a/../b.mp3 becomes b.mp3, while a/../.. enters a, returns
    // to the root and then steps above it. The path in the writable2 row begins with the same
    // characters as the root's, so a plain string prefix comparison would let it through. The same
    // link gives one reason as a directory on the way and another as the last part.
    const Case cases[] = {
        {"a/b/c.mp3", nullptr, "a/b/c.mp3"},
        {"./voice//one.mp3", nullptr, "voice/one.mp3"},
        {"a/../b.mp3", nullptr, "b.mp3"},
        {"", "empty", nullptr},
        {"./", "empty", nullptr},
        {"/tmp/x.mp3", "absolute", nullptr},
        {"..", "climbs out", nullptr},
        {"../x.mp3", "climbs out", nullptr},
        {"a/../..", "climbs out", nullptr},
        {"a/../../writable2/x.mp3", "climbs out", nullptr},
        {"link/x.mp3", "symlink on the way: link", nullptr},
        {"voice/deep/x.mp3", "symlink on the way: voice/deep", nullptr},
        {"file.mp3", "the file is a symlink", nullptr},
        {"link", "the file is a symlink", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfinedPath path(root, c.name);
        // The first row needs a and a/b, which the fixture does not make, so opening for writing
        // must also create missing parents.
        FILE* file = path.fopenForWriting("wb");
        if (c.refusal) {
            EXPECT_EQ(file, nullptr);
            EXPECT_NE(path.reason().find(c.refusal), std::string::npos) << path.reason();
            if (file) fclose(file);
        } else {
            ASSERT_NE(file, nullptr) << path.reason();
            fputs("voice", file);
            fclose(file);
            EXPECT_EQ(path.name(), c.writtenAs);
            EXPECT_EQ(readFile(root + "/" + c.writtenAs), "voice");
        }
        expectOutsideUntouched();
    }
}

TEST_F(ConfinedPathTest, ReadsAndRemovesOnlyWhatLiesInside) {
    writeFile(root + "/voice/kept.mp3", "kept");
    {
        ConfinedPath inside(root, "voice/kept.mp3");
        EXPECT_TRUE(inside.isFile());
        const int fd = inside.openForReading();
        ASSERT_GE(fd, 0) << inside.reason();
        close(fd);
        EXPECT_TRUE(inside.remove()) << inside.reason();
        EXPECT_FALSE(exists(root + "/voice/kept.mp3"));
        EXPECT_FALSE(inside.remove());  // gone already
    }
    // The victim file exists behind each of these names, so a refusal comes from the link and not
    // from a missing file.
    for (const char* name : {"file.mp3", "link/victim.txt", "voice/deep/victim.txt"}) {
        SCOPED_TRACE(name);
        ConfinedPath path(root, name);
        EXPECT_FALSE(path.isFile());
        EXPECT_LT(path.openForReading(), 0);
        EXPECT_FALSE(path.remove());
        EXPECT_NE(path.reason().find("symlink"), std::string::npos) << path.reason();
        expectOutsideUntouched();
    }
    EXPECT_TRUE(exists(root + "/file.mp3"));  // the link itself is not removed either
}

TEST_F(ConfinedPathTest, DirectoriesAreMadeWithoutFollowingSymlinks) {
    EXPECT_TRUE(ConfinedPath(root, "a/b/c").makeDirectories());
    struct stat st;
    EXPECT_EQ(stat((root + "/a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(ConfinedPath(root, "a/b/c").makeDirectories());  // there already
    ConfinedPath through(root, "link/made");
    EXPECT_FALSE(through.makeDirectories());
    EXPECT_FALSE(exists(outside / "made"));
}

TEST(ConfinedPathNames, ArchiveNamesMayHoldNoDotDotAtAll) {
    using DotDot = ConfinedPath::DotDot;
    std::string reason;
    EXPECT_TRUE(ConfinedPath::acceptable("a/../b", DotDot::Resolve));
    // Refuse rejects the name even though a/../b would stay inside.
    EXPECT_FALSE(ConfinedPath::acceptable("a/../b", DotDot::Refuse, &reason));
    EXPECT_NE(reason.find(".."), std::string::npos);
    EXPECT_TRUE(ConfinedPath::acceptable("res/game.ccz", DotDot::Refuse));
    EXPECT_TRUE(ConfinedPath::acceptable("dir/", DotDot::Refuse));
}

TEST(ConfinedPathNoFollow, AWorkingFileThatIsASymlinkIsNotOpened) {
    TempDir dir, outside;
    writeFile(outside / "victim", "untouched");
    ASSERT_EQ(symlink((outside / "victim").c_str(), (dir / "temp.ccz.tmp").c_str()), 0);
    // O_TRUNC would empty the victim if the link were followed, hence the check of its contents
    // below.
    EXPECT_LT(ConfinedPath::openNoFollow(dir / "temp.ccz.tmp", O_WRONLY | O_CREAT | O_TRUNC), 0);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(readFile(outside / "victim"), "untouched");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    EXPECT_LT(ConfinedPath::openNoFollow(dir / "fifo", O_WRONLY | O_CREAT), 0);  // refused, not blocked on
    const int fd = ConfinedPath::openNoFollow(dir / "plain", O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
}
