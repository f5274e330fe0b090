// What skeleton nodes put on screen: the bounds of their pixels, region texels and slot
// tints, deform and IK motion, draw order and Z order, blend modes, batching and a page
// that is missing. Main test thread.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "HandSkeletons.h"
#include "RenderFixture.h"
#include "SkeletonCache.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SkeletonAnimation.h"
#include "skeleton/CAnimationInGame.h"
#include "support/SkeletonExports.h"

using namespace render_test;
using testing_support::LogCapture;

namespace {

::testing::AssertionResult near(const Rgba& expected, const Rgba& actual, int tolerance = 2) {
    if (std::abs(expected.r - actual.r) <= tolerance && std::abs(expected.g - actual.g) <= tolerance &&
        std::abs(expected.b - actual.b) <= tolerance && std::abs(expected.a - actual.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected (" << expected.r << ", " << expected.g << ", " << expected.b
                                         << ", " << expected.a << "), got (" << actual.r << ", " << actual.g << ", "
                                         << actual.b << ", " << actual.a << ")";
}

const Rgba kClear{0, 0, 0, 0};

}  // namespace

// The opaque pixels of a pose lie where the runtime's bounds put the skeleton: the pose
// is fitted into the picture 20 pixels from its lower left corner. The project's page
// images are opaque to their regions' edges, so the two boxes match; the editor's have
// transparent margins in their regions, so theirs lie within the bounds.
class PixelBounds : public RenderTest {
protected:
    struct Pose {
        std::string skin, animation;
        float time;
    };
    void expectBoundsMatch(const std::string& ske, const Pose& pose, bool opaqueToEdges = true) {
        SCOPED_TRACE(ske + " " + pose.skin + " " + pose.animation);
        CAnimationInGame* node = addSkeleton(ske, 0, 0);
        ASSERT_NE(nullptr, node);
        engine::SkeletonAnimation* skeletonNode = skeletonOf(node);
        if (!pose.skin.empty()) {
            ASSERT_TRUE(skeletonNode->getSkeleton()->setSkin(pose.skin));
        }
        if (!pose.animation.empty()) {
            ASSERT_TRUE(node->playAnimation(pose.animation, true, 0));
        }
        node->update(pose.time);
        skeleton::Bounds b = skeletonNode->getSkeleton()->getBounds();
        ASSERT_FALSE(b.empty);
        float scale = std::min((kWidth - 40) / b.width(), (kHeight - 40) / b.height());
        node->setScale(scale);
        node->setPosition(20 - b.minX * scale, 20 - b.minY * scale);
        engine::Rect drawn = frame().opaqueBounds();
        const engine::Rect bounds(20, 20, b.width() * scale, b.height() * scale);
        if (opaqueToEdges) {
            EXPECT_NEAR(bounds.getMinX(), drawn.getMinX(), 2);
            EXPECT_NEAR(bounds.getMinY(), drawn.getMinY(), 2);
            EXPECT_NEAR(bounds.getMaxX(), drawn.getMaxX(), 2);
            EXPECT_NEAR(bounds.getMaxY(), drawn.getMaxY(), 2);
        } else {
            EXPECT_GE(drawn.getMinX(), bounds.getMinX() - 2);
            EXPECT_GE(drawn.getMinY(), bounds.getMinY() - 2);
            EXPECT_LE(drawn.getMaxX(), bounds.getMaxX() + 2);
            EXPECT_LE(drawn.getMaxY(), bounds.getMaxY() + 2);
            EXPECT_GT(drawn.width, bounds.width * 0.6f);
            EXPECT_GT(drawn.height, bounds.height * 0.6f);
        }
        node->removeFromParent();
    }
    std::string packFolder(const testing_support::ExportFolder& folder) {
        testing_support::ProcessResult r =
            testing_support::run({testing_support::packPath(), "ske", folder.dir, assets_ / "ske/" + folder.name + ".ske"});
        EXPECT_EQ(0, r.exitCode) << r.err;
        return folder.name + ".ske";
    }
};

TEST_F(PixelBounds, OfTheProjectsSkeletons) {
    struct Case {
        const char* name;
        Pose pose;
    } cases[] = {{"hero", {"", "", 0}},          {"hero", {"", "walk", 0.25f}}, {"hero", {"", "taunt", 1.0f}},
                 {"goblin", {"green", "walk", 0.5f}}, {"goblin", {"red", "hurt", 0.2f}}, {"lizard", {"", "walk", 0.3f}},
                 {"lizard", {"", "roar", 0.9f}}};
    for (const Case& c : cases) expectBoundsMatch(packExport(c.name), c.pose);
}

TEST_F(PixelBounds, OfTheEditorsExamples) {
    SKIP_WITHOUT_EDITOR_EXPORTS();
    for (const testing_support::ExportFolder& folder : testing_support::editorExportFolders()) {
        std::string ske = packFolder(folder);
        expectBoundsMatch(ske, {"", "", 0}, false);
        skeleton::SkeletonData* data = SkeletonCache::getInstance()->getCacheSkeData(ske)->skeletonData.get();
        ASSERT_NE(nullptr, data);
        for (const auto& animation : data->animations) {
            if (animation->duration > 0)
                expectBoundsMatch(ske, {"", animation->name(), animation->duration / 3}, false);
        }
    }
}

// A region's pixel is its atlas texel times the slot colour; a page that says its colours
// are premultiplied is blended as such (a half-transparent slot is not dimmed twice).
TEST_F(RenderTest, RegionPixelsAreAtlasTexelsTintedByTheSlot) {
    struct Case {
        const char* region;
        const char* colour;
        bool pma;
        Rgba expected;
    } cases[] = {{"red", "ffffffff", false, kRed},
                 {"white", "804020ff", false, {128, 64, 32, 255}},
                 {"blue", "ffffff80", false, {20, 20, 100, 128}},
                 {"blue", "ffffff80", true, {20, 20, 100, 128}},
                 {"green", "ff000080", true, {20, 0, 0, 128}}};
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.region) + " " + c.colour + (c.pma ? " pma" : ""));
        std::string ske = packOwn("tint" + std::to_string(i++) + ".ske", oneSquareJson(c.region, c.colour),
                                  squaresAtlas(c.pma), {{"squares.png", squaresPng()}});
        CAnimationInGame* node = addSkeleton(ske, 100, 100);
        ASSERT_NE(nullptr, node);
        Picture p = frame();
        EXPECT_TRUE(near(c.expected, p.at(100, 100)));
        EXPECT_TRUE(near(c.expected, p.at(85, 114)));   // every texel of the square is the same
        EXPECT_TRUE(near(kClear, p.at(100, 118)));      // 32 wide: it ends 16 from its centre
        node->removeFromParent();
    }
}

TEST_F(RenderTest, MeshDeformMovesItsPixels) {
    std::string ske = packOwn("mesh.ske", kMeshJson, squaresAtlas(), {{"squares.png", squaresPng()}});
    CAnimationInGame* node = addSkeleton(ske, 100, 100, "bend", 0.0f);
    ASSERT_NE(nullptr, node);
    Picture before = frame();
    EXPECT_TRUE(near(kGreen, before.at(86, 86)));
    EXPECT_TRUE(near(kClear, before.at(130, 88)));
    node->update(1.0f);
    Picture after = frame();
    EXPECT_TRUE(near(kGreen, after.at(86, 86)));    // the vertices that stay
    EXPECT_TRUE(near(kGreen, after.at(130, 88)));   // under the moved corner, at (136, 84)
    EXPECT_TRUE(near(kClear, after.at(100, 125)));  // above the square still
}

// Nodes draw one after another through the same scratch: each draws in a frame with
// others what it draws alone, a deformed mesh, a skeleton of regions and the same mesh
// undeformed in turn (one skeleton data, two poses).
TEST_F(RenderTest, NodesDrawnInTurnDrawWhatEachDrawsAlone) {
    std::string mesh = packOwn("mesh.ske", kMeshJson, squaresAtlas(), {{"squares.png", squaresPng()}});
    std::string goblin = packExport("goblin");
    CAnimationInGame* nodes[] = {addSkeleton(mesh, 80, 100, "bend", 1.0f), addSkeleton(goblin, 160, 40),
                                 addSkeleton(mesh, 240, 100, "bend", 0.0f)};
    for (CAnimationInGame* node : nodes) ASSERT_NE(nullptr, node);
    frame();
    const std::vector<engine::RenderVertex> together = engine::Renderer::getInstance()->lastVertices();
    std::vector<engine::RenderVertex> alone;
    for (CAnimationInGame* shown : nodes) {
        for (CAnimationInGame* node : nodes) node->setVisible(node == shown);
        frame();
        const auto& drawn = engine::Renderer::getInstance()->lastVertices();
        ASSERT_FALSE(drawn.empty());
        alone.insert(alone.end(), drawn.begin(), drawn.end());
    }
    ASSERT_EQ(together.size(), alone.size());
    EXPECT_EQ(0, std::memcmp(together.data(), alone.data(), together.size() * sizeof(engine::RenderVertex)));
}

TEST_F(RenderTest, IkBendMovesTheChildBonesPixels) {
    std::string ske = packOwn("ik.ske", kIkJson, squaresAtlas(), {{"squares.png", squaresPng()}});
    CAnimationInGame* node = addSkeleton(ske, 50, 50, "reach", 0.0f);
    ASSERT_NE(nullptr, node);
    Picture straight = frame();
    EXPECT_TRUE(near(kGreen, straight.at(50 + 90, 50)));  // the arm lies along x
    node->update(1.0f);
    Picture bent = frame();
    EXPECT_TRUE(near(kClear, bent.at(50 + 90, 50)));
    // Along the posed lower bone, 40 from its start, toward the target at (50, 60).
    skeleton::Bone* lower = skeletonOf(node)->findBone("lower");
    ASSERT_NE(nullptr, lower);
    float x = lower->worldX + lower->m00 * 40, y = lower->worldY + lower->m10 * 40;
    EXPECT_NEAR(50, lower->worldX + lower->m00 * 50, 3);
    EXPECT_NEAR(60, lower->worldY + lower->m10 * 50, 3);
    EXPECT_TRUE(near(kGreen, bent.at(static_cast<int>(std::lround(50 + x)), static_cast<int>(std::lround(50 + y)))));
}

// Which of two overlapping things is on top: slot draw order (and its timeline), the
// order nodes were added, local Z and global Z; an invisible node hides its children.
TEST_F(RenderTest, DrawOrderAndZOrderDecideWhatIsOnTop) {
    std::string two = packOwn("two.ske", twoSquaresJson(), squaresAtlas(), {{"squares.png", squaresPng()}});
    std::string red = packOwn("red.ske", oneSquareJson("red"), squaresAtlas(), {{"squares.png", squaresPng()}});
    std::string blue = packOwn("blue.ske", oneSquareJson("blue"), squaresAtlas(), {{"squares.png", squaresPng()}});

    CAnimationInGame* slots = addSkeleton(two, 100, 100);
    EXPECT_TRUE(near(kBlue, frame().at(112, 100))) << "b is after a in draw order";
    ASSERT_TRUE(slots->playAnimation("swap", false, 0));
    slots->update(0.1f);
    EXPECT_TRUE(near(kRed, frame().at(112, 100))) << "the draw order timeline puts a last";
    slots->removeFromParent();

    struct Case {
        const char* what;
        std::function<void(CAnimationInGame* first, CAnimationInGame* second)> arrange;
        Rgba top;
    } cases[] = {
        {"added later is on top", [](CAnimationInGame*, CAnimationInGame*) {}, kBlue},
        {"higher local Z", [](CAnimationInGame* first, CAnimationInGame*) { first->setLocalZOrder(1); }, kRed},
        {"higher global Z", [](CAnimationInGame* first, CAnimationInGame*) { first->SetGlobalZOrder(1); }, kRed},
        {"global Z over local Z",
         [](CAnimationInGame* first, CAnimationInGame* second) {
             first->SetGlobalZOrder(1);
             second->setLocalZOrder(5);
         },
         kRed},
        {"invisible", [](CAnimationInGame*, CAnimationInGame* second) { second->setVisible(false); }, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAnimationInGame* first = addSkeleton(red, 100, 100);
        CAnimationInGame* second = addSkeleton(blue, 110, 100);
        c.arrange(first, second);
        EXPECT_TRUE(near(c.top, frame().at(105, 100)));
        first->removeFromParent();
        second->removeFromParent();
    }
}

// A node's position, rotation (clockwise) and scale carry to what its children draw.
TEST_F(RenderTest, ParentTransformsPlaceTheirChildren) {
    std::string red = packOwn("red.ske", oneSquareJson("red"), squaresAtlas(), {{"squares.png", squaresPng()}});
    engine::Node* parent = engine::Node::create();
    scene_->addChild(parent);
    parent->setPosition(160, 120);
    parent->setRotation(90);
    parent->setScale(2);
    CAnimationInGame* node = CAnimationInGame::createUnAutoUpdate(red, 0);
    ASSERT_NE(nullptr, node);
    parent->addChild(node);
    node->setPosition(20, 0);
    Picture p = frame();
    // (20, 0) turned a quarter clockwise and doubled: (0, -40) from the parent.
    EXPECT_TRUE(near(kRed, p.at(160, 80)));
    EXPECT_TRUE(near(kRed, p.at(160 + 30, 80 - 30)));  // the square is 64 wide now
    EXPECT_TRUE(near(kClear, p.at(200, 120)));
    EXPECT_EQ(64, static_cast<int>(p.opaqueBounds().width));
}

TEST_F(RenderTest, BlendModesCombineWithWhatIsBelow) {
    struct Case {
        const char* blend;
        Rgba expected;  // blue (40, 40, 200) over red (200, 40, 40)
    } cases[] = {{"normal", kBlue},
                 {"additive", {240, 80, 240, 255}},
                 {"multiply", {31, 6, 31, 255}},
                 {"screen", {209, 74, 209, 255}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blend);
        std::string ske = packOwn(std::string(c.blend) + ".ske", twoSquaresJson(c.blend), squaresAtlas(),
                                  {{"squares.png", squaresPng()}});
        CAnimationInGame* node = addSkeleton(ske, 100, 100);
        Picture p = frame();
        EXPECT_TRUE(near(c.expected, p.at(112, 100)));
        EXPECT_TRUE(near(kRed, p.at(90, 100)));  // a alone
        node->removeFromParent();
    }
}

TEST_F(RenderTest, ProgressTimerFillsItsBarByPercentage) {
    engine::ProgressTimer* bar = engine::ProgressTimer::create();
    scene_->addChild(bar);
    bar->setPosition(10, 10);
    bar->setBarSize(100, 8);
    bar->setBarColor(0, 1, 0, 1);
    EXPECT_EQ(kClear.a, frame().at(12, 14).a) << "empty at 0%";
    bar->setPercentage(50);
    Picture p = frame();
    EXPECT_TRUE(near({0, 255, 0, 255}, p.at(12, 14)));
    EXPECT_TRUE(near({0, 255, 0, 255}, p.at(58, 14)));
    EXPECT_TRUE(near(kClear, p.at(62, 14)));
    EXPECT_TRUE(near(kClear, p.at(30, 19)));
}

// Nodes of one page and blend share one draw call; a change of program or blend between
// them breaks the run, and the picture is the same either way.
TEST_F(RenderTest, BatchesJoinWhatSharesTextureBlendAndProgram) {
    std::string two = packOwn("two.ske", twoSquaresJson(), squaresAtlas(), {{"squares.png", squaresPng()}});
    std::string additive =
        packOwn("additive.ske", twoSquaresJson("additive"), squaresAtlas(), {{"squares.png", squaresPng()}});
    std::vector<CAnimationInGame*> nodes;
    for (int i = 0; i < 10; ++i) nodes.push_back(addSkeleton(two, 20 + 28 * i, 100));
    Picture joined = frame();
    EXPECT_EQ(1u, engine::Renderer::getInstance()->lastDrawCalls());
    EXPECT_EQ(40u, engine::Renderer::getInstance()->lastTriangles());

    engine::GLProgram* program = engine::GLProgram::createWithSources(
        engine::Renderer::getInstance()->defaultProgram()->getVertexSource(),
        engine::Renderer::getInstance()->defaultProgram()->getFragmentSource(), "copy");
    skeletonOf(nodes[4])->setGLProgramState(engine::GLProgramState::create(program));
    Picture split = frame();
    EXPECT_EQ(3u, engine::Renderer::getInstance()->lastDrawCalls());
    EXPECT_EQ(0u, joined.differingPixels(split));

    for (CAnimationInGame* node : nodes) node->removeFromParent();
    for (int i = 0; i < 3; ++i) addSkeleton(additive, 40 + 60 * i, 100);
    frame();
    EXPECT_EQ(6u, engine::Renderer::getInstance()->lastDrawCalls()) << "normal, additive, normal...";
}

// The page that is missing is left out, and logged; the other page still draws.
TEST_F(RenderTest, MissingPageDrawsTheOtherPages) {
    testing_support::ExportFolder goblin = testing_support::ownExportFolder("goblin");
    std::vector<std::pair<std::string, std::string>> pages;
    for (const auto& page : testing_support::ownExports()[1].pages)
        if (page.first != "goblin2.png") pages.emplace_back(page.first, std::string(page.second.begin(), page.second.end()));
    ASSERT_EQ(1u, pages.size());
    std::string both = packExport("goblin");
    LogCapture log;
    std::string one = packOwn("goblin-one-page.ske", testing_support::readFile(goblin.path(".json")),
                              testing_support::readFile(goblin.path(".atlas")), pages);
    struct Shown {
        engine::Rect bounds;
        size_t opaque = 0;
    };
    auto show = [this](const std::string& ske) {
        CAnimationInGame* node = addSkeleton(ske, 160, 40);
        EXPECT_TRUE(skeletonOf(node)->getSkeleton()->setSkin("red"));
        Picture p = frame();
        node->removeFromParent();
        Shown shown{p.opaqueBounds(), 0};
        for (size_t i = 3; i < p.pixels.size(); i += 4) shown.opaque += p.pixels[i] != 0;
        return shown;
    };
    Shown full = show(both), partial = show(one);
    EXPECT_TRUE(log.contains("goblin2.png")) << "the missing page is named in the log";
    EXPECT_GT(partial.opaque, 0u);
    EXPECT_LT(partial.opaque, full.opaque);
}

// Triangles come from the file: one that names a vertex the mesh does not have leaves the
// mesh out, and is never read past its vertices.
TEST_F(RenderTest, MeshTrianglesOutsideTheMeshDrawNothing) {
    std::string json = kMeshJson;
    const std::string triangles = "\"triangles\": [0, 1, 2, 2, 3, 0]";
    json.replace(json.find(triangles), triangles.size(), "\"triangles\": [0, 1, 2, 2, 3, 4000]");
    std::string ske = packOwn("bad-mesh.ske", json, squaresAtlas(), {{"squares.png", squaresPng()}});
    CAnimationInGame* node = addSkeleton(ske, 100, 100);
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(0, static_cast<int>(frame().opaqueBounds().width));
}
