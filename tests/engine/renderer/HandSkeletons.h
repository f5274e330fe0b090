// Small skeletons written by hand for the pixel tests, over one 64x16 page of four
// solid 16x16 squares: red (200, 40, 40), blue (40, 40, 200), green (40, 200, 40) and
// white, sampled without filtering.
#pragma once

#include <string>

#include "RenderFixture.h"

namespace render_test {

const Rgba kRed{200, 40, 40, 255}, kBlue{40, 40, 200, 255}, kGreen{40, 200, 40, 255}, kWhite{255, 255, 255, 255};

// The page's atlas text; `pma` adds "pma: true".
std::string squaresAtlas(bool pma = false);
// The page image.
std::string squaresPng();

// One slot "s" on the root showing square `region` (red, blue, green, white) as a
// 32x32 region centred on the origin, with the slot colour `colour` (RRGGBBAA).
std::string oneSquareJson(const std::string& region, const std::string& colour = "ffffffff");

// Slots "a" (red, centred on the origin) and "b" (blue, centred on (8, 0)), both 32x32;
// b has the blend mode `blend` and is drawn over a. Animation "swap" draws a over b.
std::string twoSquaresJson(const std::string& blend = "normal");

// A 32x32 mesh square "m" on slot "s" (green). Animation "bend" moves its lower right
// vertex 20 to the right by 1 s.
extern const char* const kMeshJson;

// Bones upper (length 50) and lower (at x 50, length 50) bent by the two-bone IK
// constraint "arm" toward the bone "target", at (100, 0) in the setup pose; a 50x8 green
// region lies along lower. Animation "reach" moves the target to (50, 60) by 1 s.
extern const char* const kIkJson;

}  // namespace render_test
