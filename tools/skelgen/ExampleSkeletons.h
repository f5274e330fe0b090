// The project's own skeleton exports, made from code so that every test and benchmark
// has them on any machine. Between them they show what the reader and the runtime
// handle: region attachments with slot colours and blend modes, meshes and skinned
// meshes in several skins over two pages, bounding boxes, IK constraints and their
// timeline, deform (FFD), rotate/translate/scale/flip, colour, attachment, draw order
// and event timelines, stepped and Bezier curves, looping and one-shot animations, and
// an atlas whose page size differs from its image. Stateless; any thread.
#pragma once

#include <string>
#include <vector>

#include "SkeletonExport.h"

namespace skelgen {

// "hero": regions only. Animations idle (1.2 s), walk (1 s, "step" at 0 and 0.5),
// run (0.8 s, "step" at 0 and 0.4), shoot (0.4 s, the muzzle flash shows from 0.05 to
// 0.15), taunt (2 s: "pop" at 0 with string "pop.wav", "cue" at 1 with 7, 8, "animate",
// "land" at 1.5; colour keys on front_foot and rear_foot at 0.5 and 1.5; the head drawn
// behind the legs from 0.5 to 1.8), death (1.6 s, "land" at 1.2), jump (1 s, a flip),
// hit (0.3 s) and empty. Events: step, pop (1, 2.5), cue (5, 6.5, "setup"), land
// ("land.wav"). Bone hip stands at (0, 120).
SkeletonExport hero();
// "goblin": meshes and skinned meshes in skins "green" and "red" (pages goblin.png and
// goblin2.png), a region and a bounding box in the default skin. Animations walk (1 s,
// deforms in both skins) and hurt (0.6 s, "ouch" at 0.2).
SkeletonExport goblin();
// "lizard", files "Sand Lizard.*": IK constraints head_ik (one bone), front_leg_ik and
// back_leg_ik (two bones), a tail of eight bones. Its atlas says 126x126 while the
// page image is 128x128, with rotated regions. Animations walk (1 s, IK timeline),
// roar (1.5 s, "roar" at 0.3) and empty.
SkeletonExport lizard();

// Every export above, in that order.
std::vector<SkeletonExport> allExamples();

}  // namespace skelgen
