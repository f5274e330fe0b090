// valdor-pack preview: poses and contact sheets of packaged skeletons, framed on a
// checkerboard, and what it refuses. Test thread; the tool runs as a child.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "support/Pictures.h"
#include "support/SkeletonExports.h"
#include "support/TestSupport.h"

using namespace testing_support;
using namespace render_host_test;

namespace {

const Rgba kLight{204, 204, 204, 255}, kDark{153, 153, 153, 255};

bool checker(const Rgba& c) { return c == kLight || c == kDark; }

// Pixels that are neither checkerboard nor clear: what the skeleton drew.
size_t skeletonPixels(const Image& image) {
    size_t n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) n += !checker(image.at(x, y)) && image.at(x, y).a != 0;
    return n;
}

// Names of the animations of an export that move something (a duration above 0).
std::vector<std::string> movingAnimations(const ExportFolder& folder) {
    rapidjson::Document doc;
    doc.Parse(readFile(folder.path(".json")).c_str());
    std::vector<std::string> names;
    if (!doc.IsObject() || !doc.HasMember("animations")) return names;
    for (const auto& a : doc["animations"].GetObject())
        if (a.value.IsObject() && a.value.MemberCount() > 0) names.push_back(a.name.GetString());
    return names;
}

class PreviewTest : public ::testing::Test {
protected:
    std::string pack(const ExportFolder& folder) {
        std::string ske = dir_ / folder.name + ".ske";
        ProcessResult r = run({packPath(), "ske", folder.dir, ske});
        EXPECT_EQ(0, r.exitCode) << r.err;
        return ske;
    }
    ProcessResult preview(std::vector<std::string> args) {
        args.insert(args.begin(), {packPath(), "preview"});
        return run(args);
    }
    // `preview --sheet 8` of every animation that moves: eight cells of 160x160, three a
    // row, whose poses (the caption strip left out) are not all the same.
    void expectSheetsDiffer(const ExportFolder& folder) {
        std::string ske = pack(folder);
        std::vector<std::string> animations = movingAnimations(folder);
        ASSERT_FALSE(animations.empty());
        for (const std::string& animation : animations) {
            SCOPED_TRACE(folder.name + " " + animation);
            std::string out = dir_ / folder.name + "-" + animation + ".png";
            ProcessResult r = preview({ske, animation, out, "--sheet", "8"});
            ASSERT_EQ(0, r.exitCode) << r.err;
            Image sheet;
            ASSERT_TRUE(readPng(out, sheet));
            ASSERT_EQ(480, sheet.width);
            ASSERT_EQ(480, sheet.height);
            std::vector<Image> cells;
            for (int i = 0; i < 8; ++i) cells.push_back(sheet.crop(i % 3 * 160, i / 3 * 160, 160, 160 - 16));
            size_t differing = 0;
            for (int i = 1; i < 8; ++i) differing += cells[i].differingPixels(cells[0]) > 0;
            EXPECT_GT(differing, 0u);
            for (const Image& cell : cells) EXPECT_GT(skeletonPixels(cell), 100u);
        }
    }
    TempDir dir_;
};

}  // namespace

TEST_F(PreviewTest, SheetsOfEveryAnimationShowDifferentPoses) {
    for (const ExportFolder& folder : ownExportFolders()) expectSheetsDiffer(folder);
}

TEST_F(PreviewTest, SheetsOfTheEditorsExamplesShowDifferentPoses) {
    SKIP_WITHOUT_EDITOR_EXPORTS();
    for (const ExportFolder& folder : editorExportFolders()) expectSheetsDiffer(folder);
}

// A pose fills the picture's middle, on a checkerboard that shows at its edges; time and
// skin change what is drawn; a sheet writes each time under its cell.
TEST_F(PreviewTest, PosesAreFramedOnACheckerboard) {
    std::string hero = pack(ownExportFolder("hero")), goblin = pack(ownExportFolder("goblin"));
    ASSERT_EQ(0, preview({hero, "walk", dir_ / "a.png", "--time", "0.25", "--size", "200x300"}).exitCode);
    ASSERT_EQ(0, preview({hero, "walk", dir_ / "b.png", "--time", "0.5", "--size", "200x300"}).exitCode);
    Image a, b;
    ASSERT_TRUE(readPng(dir_ / "a.png", a));
    ASSERT_TRUE(readPng(dir_ / "b.png", b));
    EXPECT_EQ(200, a.width);
    EXPECT_EQ(300, a.height);
    EXPECT_EQ(kLight, a.at(0, 0));
    EXPECT_EQ(kDark, a.at(8, 0));
    EXPECT_EQ(kDark, a.at(0, 8));
    EXPECT_GT(a.differingPixels(b), 100u);
    // Framed: the skeleton's pixels reach within the margin of two opposite sides.
    int top = a.height, bottom = -1, left = a.width, right = -1;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!checker(a.at(x, y))) top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x),
                                      right = std::max(right, x);
    bool fillsHeight = top <= 10 && bottom >= a.height - 11, fillsWidth = left <= 10 && right >= a.width - 11;
    EXPECT_TRUE(fillsHeight || fillsWidth) << left << "," << top << " to " << right << "," << bottom;
    EXPECT_GE(top, 6);
    EXPECT_GE(left, 6);

    ASSERT_EQ(0, preview({goblin, "walk", dir_ / "green.png", "--skin", "green"}).exitCode);
    ASSERT_EQ(0, preview({goblin, "walk", dir_ / "red.png", "--skin", "red"}).exitCode);
    Image green, red;
    ASSERT_TRUE(readPng(dir_ / "green.png", green));
    ASSERT_TRUE(readPng(dir_ / "red.png", red));
    EXPECT_GT(green.differingPixels(red), 100u);

    // Captions differ cell to cell, in the strip under each pose.
    ASSERT_EQ(0, preview({hero, "walk", dir_ / "sheet.png", "--sheet", "2", "--size", "100x120"}).exitCode);
    Image sheet;
    ASSERT_TRUE(readPng(dir_ / "sheet.png", sheet));
    EXPECT_EQ(200, sheet.width);
    EXPECT_EQ(120, sheet.height);
    EXPECT_GT(sheet.crop(0, 104, 100, 16).differingPixels(sheet.crop(100, 104, 100, 16)), 5u);
}

TEST_F(PreviewTest, RefusalsNameTheReasonAndWriteNothing) {
    std::string hero = pack(ownExportFolder("hero"));
    writeFile(dir_ / "junk.ske", "not a zip");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{hero, "fly", dir_ / "out.png"}, 1, "no animation 'fly'"},
        {{hero, "walk", dir_ / "out.png", "--skin", "blue"}, 1, "no skin 'blue'"},
        {{hero, "walk", dir_ / "out.png", "--size", "9000x100"}, 1, "over 8192"},
        {{hero, "walk", dir_ / "out.png", "--sheet", "8", "--size", "3000x3000"}, 1, "over 8192"},
        {{hero, "walk", dir_ / "out.png", "--sheet", "0"}, 1, "--sheet takes"},
        {{hero, "walk", dir_ / "out.png", "--time", "-1"}, 1, "--time takes"},
        {{hero, "walk", dir_ / "out.png", "--time", "1", "--sheet", "4"}, 2, "usage"},
        {{dir_ / "missing.ske", "walk", dir_ / "out.png"}, 1, "no such file"},
        {{dir_ / "junk.ske", "walk", dir_ / "out.png"}, 1, "not a packaged skeleton"},
        {{hero, "walk", dir_ / "no/such/dir/out.png"}, 1, "out.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        ProcessResult r = preview(c.args);
        EXPECT_EQ(c.status, r.exitCode);
        EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
        EXPECT_FALSE(exists(dir_ / "out.png"));
    }
}
