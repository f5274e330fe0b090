// The search-path list: each directory once, and repeats placed so that every lookup
// finds the file it found before; removal of directory trees.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/io/FileUtils.h"
#include "support/TestSupport.h"

using namespace testing_support;

TEST(FileUtils, RepeatedSearchPathsAreKeptOnce) {
    struct Add {
        const char* dir;
        bool front;
    };
    struct Case {
        const char* what;
        std::vector<Add> adds;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a repeat at the back stays where it was", {{"a", false}, {"b", false}, {"a", false}}, {"a/", "b/"}},
        {"a repeat at the front moves first", {{"a", false}, {"b", false}, {"b", true}}, {"b/", "a/"}},
        {"the slash does not make another path", {{"a/", false}, {"b", false}, {"a", true}}, {"a/", "b/"}},
        {"the update's nine paths added twice",
         {{"p", true}, {"p/res", true}, {"r", true}, {"p", true}, {"p/res", true}, {"r", true}},
         {"r/", "p/res/", "p/"}},
    };
    engine::FileUtils* files = engine::FileUtils::getInstance();
    const auto saved = files->getSearchPaths();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files->setSearchPaths({});
        for (const Add& add : c.adds) files->addSearchPath(add.dir, add.front);
        EXPECT_EQ(c.expected, files->getSearchPaths());
    }
    files->setSearchPaths({"x", "y", "x"});
    EXPECT_EQ((std::vector<std::string>{"x/", "y/"}), files->getSearchPaths());
    files->setSearchPaths(saved);
}

// Lookups after moving a repeat to the front find the moved directory's copy.
TEST(FileUtils, LookupsFollowTheMovedPath) {
    TempDir a, b;
    writeFile(a / "f.txt", "a");
    writeFile(b / "f.txt", "b");
    engine::FileUtils* files = engine::FileUtils::getInstance();
    const auto saved = files->getSearchPaths();
    files->setSearchPaths({a.path(), b.path()});
    EXPECT_EQ("a", files->getStringFromFile("f.txt"));
    files->addSearchPath(b.path(), true);
    EXPECT_EQ("b", files->getStringFromFile("f.txt"));
    files->addSearchPath(a.path(), false);
    EXPECT_EQ("b", files->getStringFromFile("f.txt"));
    files->setSearchPaths(saved);
}

// A tree goes whole; a symbolic link inside it is removed, not followed.
TEST(FileUtils, RemoveDirectoryFollowsNoLink) {
    TempDir dir, outside;
    writeFile(outside / "keep.txt", "keep");
    writeFile(dir / "t/a/b/c.txt", "c");
    ASSERT_EQ(0, symlink(outside.path().c_str(), (dir / "t/a/link").c_str()));
    EXPECT_TRUE(engine::FileUtils::removeDirectory(dir / "t/"));
    EXPECT_FALSE(exists(dir / "t"));
    EXPECT_EQ("keep", readFile(outside / "keep.txt"));
    EXPECT_TRUE(engine::FileUtils::removeDirectory(dir / "never-was"));
}
