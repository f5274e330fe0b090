// A large generated skeleton, shaped like a big exported character set: many bones, slots
// in three skins, meshes and skinned meshes, IK, FFD and long animations, as much as it
// takes to reach a given JSON size. Deterministic; stateless; any thread.
#pragma once

#include <cstddef>

#include "SkeletonExport.h"

namespace skelgen {

// "large", files "large.*": a JSON of at least `jsonBytes` bytes (the last animation
// that crosses the size ends it, so a few tens of KB more), animations anim0, anim1, ...
// and an atlas whose one page, generated.png, says 2048x2048 while its image is 16x16.
SkeletonExport largeSkeleton(size_t jsonBytes);

}  // namespace skelgen
