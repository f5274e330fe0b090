// Input made to hurt the skeleton reader and the atlas: nesting deep enough to exhaust a
// recursive parse, and numbers far outside the integers they are read into. Run under
// the sanitizers, these also hold the conversions to defined behaviour.
// Test thread only.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "support/ReaderTestSupport.h"
#include "skeleton/Atlas.h"
#include "skeleton/Skeleton.h"
#include "skeleton/Slot.h"

using namespace skeleton;

namespace {

// A skeleton whose "x" member nests arrays so that the document is `depth` levels deep.
std::string nestedTo(int depth) {
    return R"({"bones":[{"name":"root"}],"x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// The same `depth` levels deep inside an animation, which is read as soon as it is parsed.
std::string nestedInAnimationTo(int depth) {
    return R"({"bones":[{"name":"root"}],"ik":[],"slots":[],"skins":{},"events":{},"animations":{"a":{"x":)" +
           std::string(depth - 3, '[') + std::string(depth - 3, ']') + "}}}";
}

// The same in a bone's member of an animation, whose keys are read as they are parsed.
std::string nestedInBoneKeysTo(int depth) {
    return R"({"bones":[{"name":"root"}],"ik":[],"slots":[],"skins":{},"events":{},"animations":{"a":{"bones":{"root":)" +
           std::string(depth - 4, '[') + std::string(depth - 4, ']') + "}}}}";
}

// One slot showing the skinned mesh "k" with the given packed vertices.
std::string skinnedSkeleton(const std::string& vertices) {
    return R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","attachment":"k"}],
"skins":{"default":{"s":{"k":{"type":"skinnedmesh","uvs":[0,0],"triangles":[0,0,0],"vertices":[)" +
           vertices + "]}}}}}";
}

}  // namespace

TEST(HostileSkeletonJson, DeepNestingFailsAsInvalidJson) {
    const std::string opened(200000, '['), closed(200000, ']');
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += R"({"a":)";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"closed arrays as bones", R"({"bones":)" + opened + closed + "}"},
        {"arrays never closed", R"({"bones":)" + opened},
        {"objects never closed", objects},
        {"one level past the bound", nestedTo(65)},
        {"one level past the bound in an animation", nestedInAnimationTo(65)},
        {"one level past the bound in an animation's bones", nestedInBoneKeysTo(65)},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(nullptr, readText(c.text)) << c.what;
        ASSERT_EQ(1u, log.errors().size()) << c.what;
        EXPECT_EQ(0u, log.errors()[0].rfind("ERROR Invalid skeleton JSON ", 0)) << c.what << ": " << log.errors()[0];
    }
    // As deep as the bound allows still reads.
    for (const std::string& text : {nestedTo(64), nestedInAnimationTo(64), nestedInBoneKeysTo(64)}) {
        LogCapture log;
        auto data = readText(text);
        ASSERT_NE(nullptr, data) << text.substr(0, 120);
        EXPECT_EQ(1u, data->bones.size());
        EXPECT_TRUE(log.errors().empty());
    }
}

TEST(HostileSkeletonJson, SkinnedCountsBeyondTheIntRangeAreInvalid) {
    for (const char* count : {"1e20", "-1e20", "4294967297.5", "-2147483649"}) {
        LogCapture log;
        EXPECT_EQ(nullptr, readText(skinnedSkeleton(std::string(count) + ",0,1,2,1"))) << count;
        ASSERT_EQ(1u, log.errors().size()) << count;
        EXPECT_EQ("ERROR Invalid skinned mesh vertices: k", log.errors()[0]);
    }
}

TEST(HostileSkeletonJson, SkinnedBoneIndicesBeyondTheIntRangeNameNoBone) {
    // Three one-bone vertices: bone 1e20, bone -1e20, then the real root at weight 1.
    auto data = readText(skinnedSkeleton("1,1e20,5,6,1, 1,-1e20,5,6,1, 1,0,5,6,1"));
    ASSERT_NE(nullptr, data);
    const auto* mesh = static_cast<const SkinnedMeshAttachment*>(data->defaultSkin->getAttachment(0, "k"));
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ((std::vector<int>{1, INT_MAX, 1, INT_MIN, 1, 0}), mesh->bones);

    Skeleton skeleton(*data);
    skeleton.updateWorldTransform();
    std::vector<float> world;
    mesh->computeWorldVertices(*skeleton.slots()[0], world);
    // The vertices over no bone add nothing; the one over the root lies at its position.
    EXPECT_EQ((std::vector<float>{0, 0, 0, 0, 5, 6}), world);
}

TEST(HostileAtlas, NumbersAnywhereInTheIntRangeGiveFiniteCoordinates) {
    const struct {
        const char* region;
        int x, width;
    } cases[] = {
        {"  xy: 2147483647, 0\n  size: 2147483647, 1\n", INT_MAX, INT_MAX},
        {"  xy: -2147483648, 0\n  size: -2147483648, 1\n", INT_MIN, INT_MIN},
        {"  xy: 99999999999, 0\n  size: 1, 1\n", INT_MAX, 1},  // beyond the range: held at its end
        {"  rotate: true\n  xy: 2147483647, 0\n  size: 1, 2147483647\n", INT_MAX, 1},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("\npage.png\nsize: 2,2\nformat: RGBA8888\nfilter: Linear,Linear\n"
                                             "repeat: none\nr\n") + c.region;
        std::string error;
        auto atlas = Atlas::create(text.data(), text.size(), "", nullptr, nullptr, &error);
        ASSERT_NE(nullptr, atlas) << c.region << error;
        const AtlasRegion* r = atlas->findRegion("r");
        ASSERT_NE(nullptr, r) << c.region;
        EXPECT_EQ(c.x, r->x) << c.region;
        EXPECT_EQ(c.width, r->width) << c.region;
        EXPECT_TRUE(std::isfinite(r->u) && std::isfinite(r->u2) && std::isfinite(r->v2)) << c.region;
        EXPECT_FLOAT_EQ((static_cast<float>(r->x) + (r->rotate ? r->height : r->width)) / 2, r->u2) << c.region;
    }
}
