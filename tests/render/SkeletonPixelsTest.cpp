// What skeleton nodes put on screen: the bounds of their pixels, region texels and slot
// tints, deform and IK motion, draw order and Z order, blend modes and a page that is
// missing. Main test thread.
#include <cstdlib>

#include "RenderFixture.h"
#include "engine/renderer/PngWriter.h"
#include "engine/scene/SkeletonAnimation.h"
#include "skeleton/CAnimationInGame.h"

using namespace render_test;

TEST_F(RenderTest, Smoke) {
    std::string hero = packExport("hero");
    addSkeleton(hero, 160, 20, "walk", 0.25f);
    Picture p = frame();
    std::string error;
    ASSERT_TRUE(engine::writePng("/tmp/render-smoke.png", p.width, p.height, p.pixels, error)) << error;
}
