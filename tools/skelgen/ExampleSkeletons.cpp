// The project's own skeleton exports. The JSON is written the way the editor writes it
// (2.1 format); meshes, weights and deform keys are computed. Stateless; any thread.
#include "ExampleSkeletons.h"

#include <cstdio>

#include "AtlasBuilder.h"
#include "MeshJson.h"

namespace skelgen {

namespace {

// Builds three complete example exports: a hero, a goblin and a lizard. Each public function lays
// out its regions in an AtlasBuilder, obtains the matching skeleton JSON and hands both to this
// function, which renders the atlas text and page images. The hero's JSON is a constant, while
// goblinJson and lizardJson join fixed text with computed parts. Region names and sizes in the
// layouts repeat the attachment names or paths and the sizes in the JSON, so a change on one side
// needs the same change on the other.
SkeletonExport assemble(const std::string& name, const std::string& stem, const std::string& json,
                        const AtlasBuilder& atlas) {
    SkeletonExport out;
    out.name = name;
    out.stem = stem;
    out.json = json;
    std::string error;
    if (!atlas.build(out.atlas, out.pages, error)) {
        // Only a change to the layouts below can get here: say so loudly and give nothing.
        fprintf(stderr, "skelgen: %s: %s\n", name.c_str(), error.c_str());
        // `out` may already hold part of the atlas and some pages at this point, so a fresh empty
        // export is returned in its place.
        return SkeletonExport();
    }
    return out;
}

// Parents stand before their children in "bones", and the order of "slots" is the drawing order
// from back to front. The muzzle slot starts empty: "shoot" shows the flash at 0.05 and removes it
// at 0.15. In "taunt" the head moves by -4, from slot 7 to slot 3, just behind rear_thigh, and the
// key at 1.8 without offsets restores the setup order. Its "cue" event overrides all three default
// values, while "land" keeps its own. The "empty" animation has no timelines at all.
const char* const kHeroJson = R"({"skeleton":{"hash":"valdor-hero-1","spine":"2.1.27","width":180,"height":300},
"bones":[
 {"name":"root"},
 {"name":"hip","parent":"root","y":120},
 {"name":"torso","parent":"hip","y":4,"rotation":90,"length":60},
 {"name":"neck","parent":"torso","x":60,"length":10},
 {"name":"head","parent":"neck","x":10,"length":40},
 {"name":"rear_upper_arm","parent":"torso","x":55,"y":10,"rotation":-170,"length":35},
 {"name":"rear_fist","parent":"rear_upper_arm","x":35,"length":12},
 {"name":"rear_thigh","parent":"hip","x":-8,"y":-4,"rotation":-85,"length":50},
 {"name":"rear_shin","parent":"rear_thigh","x":50,"rotation":-5,"length":50},
 {"name":"rear_foot","parent":"rear_shin","x":50,"rotation":90,"length":20},
 {"name":"front_thigh","parent":"hip","x":8,"y":-4,"rotation":-95,"length":50},
 {"name":"front_shin","parent":"front_thigh","x":50,"rotation":5,"length":50},
 {"name":"front_foot","parent":"front_shin","x":50,"rotation":90,"length":20},
 {"name":"front_upper_arm","parent":"torso","x":55,"y":-10,"rotation":-190,"length":35},
 {"name":"front_fist","parent":"front_upper_arm","x":35,"length":12},
 {"name":"gun","parent":"front_fist","x":8,"rotation":100,"length":40,"inheritScale":false}
],
"slots":[
 {"name":"shadow","bone":"root","attachment":"shadow","color":"202020b0","blend":"multiply","additive":true},
 {"name":"rear_upper_arm","bone":"rear_upper_arm","attachment":"rear_upper_arm"},
 {"name":"rear_fist","bone":"rear_fist","attachment":"rear_fist"},
 {"name":"rear_thigh","bone":"rear_thigh","attachment":"rear_thigh"},
 {"name":"rear_shin","bone":"rear_shin","attachment":"rear_shin"},
 {"name":"rear_foot","bone":"rear_foot","attachment":"rear_foot"},
 {"name":"torso","bone":"torso","attachment":"torso"},
 {"name":"head","bone":"head","attachment":"head"},
 {"name":"eyes","bone":"head","attachment":"eyes","color":"ffffffee"},
 {"name":"front_thigh","bone":"front_thigh","attachment":"front_thigh"},
 {"name":"front_shin","bone":"front_shin","attachment":"front_shin"},
 {"name":"front_foot","bone":"front_foot","attachment":"front_foot"},
 {"name":"front_upper_arm","bone":"front_upper_arm","attachment":"front_upper_arm"},
 {"name":"gun","bone":"gun","attachment":"gun"},
 {"name":"front_fist","bone":"front_fist","attachment":"front_fist"},
 {"name":"muzzle","bone":"gun","color":"fff0c0ff","blend":"additive"}
],
"skins":{"default":{
 "shadow":{"shadow":{"scaleX":1.2,"width":80,"height":16,"color":"ffffffc0"}},
 "rear_upper_arm":{"rear_upper_arm":{"x":17,"rotation":90,"width":14,"height":36}},
 "rear_fist":{"rear_fist":{"x":6,"width":16,"height":16}},
 "rear_thigh":{"rear_thigh":{"x":25,"rotation":90,"width":20,"height":52}},
 "rear_shin":{"rear_shin":{"x":25,"rotation":90,"width":18,"height":50}},
 "rear_foot":{"rear_foot":{"x":8,"rotation":-90,"width":30,"height":14}},
 "torso":{"torso":{"x":30,"rotation":-90,"width":40,"height":70}},
 "head":{"head":{"x":20,"rotation":-90,"width":50,"height":56}},
 "eyes":{"eyes":{"x":22,"y":-8,"rotation":-90,"width":30,"height":12},
         "eyes_closed":{"x":22,"y":-8,"rotation":-90,"width":30,"height":6}},
 "front_thigh":{"front_thigh":{"x":25,"rotation":90,"width":20,"height":52}},
 "front_shin":{"front_shin":{"x":25,"rotation":90,"width":18,"height":50}},
 "front_foot":{"front_foot":{"x":8,"rotation":-90,"width":30,"height":14}},
 "front_upper_arm":{"front_upper_arm":{"x":17,"rotation":90,"width":14,"height":36}},
 "gun":{"gun":{"x":15,"y":4,"width":40,"height":20}},
 "front_fist":{"front_fist":{"x":6,"width":16,"height":16}},
 "muzzle":{"flash":{"x":48,"y":4,"width":36,"height":30}}
}},
"events":{"step":{},"pop":{"int":1,"float":2.5},"cue":{"int":5,"float":6.5,"string":"setup"},"land":{"string":"land.wav"}},
"animations":{
 "idle":{
  "bones":{
   "torso":{"rotate":[{"time":0,"angle":0,"curve":[0.25,0,0.75,1]},{"time":0.6,"angle":3},{"time":1.2,"angle":0}]},
   "head":{"rotate":[{"time":0,"angle":0},{"time":0.6,"angle":-4},{"time":1.2,"angle":0}]}
  },
  "slots":{"eyes":{"attachment":[{"time":0,"name":"eyes"},{"time":0.5,"name":"eyes_closed"},{"time":0.6,"name":"eyes"}]}}
 },
 "walk":{
  "bones":{
   "front_thigh":{"rotate":[{"time":0,"angle":20},{"time":0.5,"angle":-20},{"time":1,"angle":20}]},
   "rear_thigh":{"rotate":[{"time":0,"angle":-20},{"time":0.5,"angle":20},{"time":1,"angle":-20}]},
   "front_shin":{"rotate":[{"time":0,"angle":-10},{"time":0.25,"angle":-40},{"time":0.5,"angle":-5},{"time":1,"angle":-10}]},
   "hip":{"translate":[{"time":0,"x":0,"y":0},{"time":0.25,"x":0,"y":4},{"time":0.5,"x":0,"y":0},{"time":0.75,"x":0,"y":4},{"time":1,"x":0,"y":0}]}
  },
  "events":[{"time":0,"name":"step"},{"time":0.5,"name":"step"}]
 },
 "run":{
  "bones":{
   "front_thigh":{"rotate":[{"time":0,"angle":40,"curve":[0.3,0,0.7,1]},{"time":0.4,"angle":-40,"curve":[0.3,0,0.7,1]},{"time":0.8,"angle":40}]},
   "rear_thigh":{"rotate":[{"time":0,"angle":-40},{"time":0.4,"angle":40},{"time":0.8,"angle":-40}]},
   "front_shin":{"rotate":[{"time":0,"angle":-60},{"time":0.2,"angle":-10},{"time":0.4,"angle":-30},{"time":0.8,"angle":-60}]},
   "rear_shin":{"rotate":[{"time":0,"angle":-30},{"time":0.4,"angle":-60},{"time":0.6,"angle":-10},{"time":0.8,"angle":-30}]},
   "torso":{"rotate":[{"time":0,"angle":-8},{"time":0.8,"angle":-8}]},
   "hip":{"translate":[{"time":0,"x":0,"y":-6,"curve":"stepped"},{"time":0.2,"x":0,"y":6},{"time":0.4,"x":0,"y":-6,"curve":"stepped"},{"time":0.6,"x":0,"y":6},{"time":0.8,"x":0,"y":-6}]}
  },
  "events":[{"time":0,"name":"step"},{"time":0.4,"name":"step"}]
 },
 "shoot":{
  "bones":{
   "front_upper_arm":{"rotate":[{"time":0,"angle":0,"curve":"stepped"},{"time":0.1,"angle":40},{"time":0.4,"angle":0}]},
   "gun":{"rotate":[{"time":0,"angle":0},{"time":0.1,"angle":10},{"time":0.4,"angle":0}]}
  },
  "slots":{"muzzle":{
   "attachment":[{"time":0.05,"name":"flash"},{"time":0.15,"name":null}],
   "color":[{"time":0.05,"color":"ffffffff"},{"time":0.15,"color":"ffffff00"}]
  }}
 },
 "taunt":{
  "bones":{
   "head":{"rotate":[{"time":0,"angle":0},{"time":1,"angle":15},{"time":2,"angle":0}],
           "scale":[{"time":0,"x":1,"y":1},{"time":1,"x":1.2,"y":1.2},{"time":2,"x":1,"y":1}]},
   "front_upper_arm":{"rotate":[{"time":0,"angle":0},{"time":1,"angle":-60},{"time":2,"angle":0}]}
  },
  "slots":{
   "front_foot":{"color":[{"time":0.5,"color":"ff8080ff"},{"time":1.5,"color":"ffffffff"}]},
   "rear_foot":{"color":[{"time":0.5,"color":"80ff80ff"},{"time":1.5,"color":"ffffffff"}]}
  },
  "drawOrder":[{"time":0.5,"offsets":[{"slot":"head","offset":-4}]},{"time":1.8}],
  "events":[{"time":0,"name":"pop","string":"pop.wav"},{"time":1,"name":"cue","int":7,"float":8,"string":"animate"},
            {"time":1.5,"name":"land"}]
 },
 "death":{
  "bones":{
   "hip":{"translate":[{"time":0,"x":0,"y":0},{"time":0.4,"x":-10,"y":10},{"time":1.6,"x":-20,"y":-80}]},
   "torso":{"rotate":[{"time":0,"angle":0},{"time":1.6,"angle":-80}]},
   "head":{"rotate":[{"time":0,"angle":0},{"time":0.8,"angle":20},{"time":1.6,"angle":-10}]}
  },
  "slots":{"torso":{"color":[{"time":0,"color":"ffffffff"},{"time":1.6,"color":"808080ff"}]}},
  "events":[{"time":1.2,"name":"land"}]
 },
 "jump":{
  "bones":{
   "hip":{"translate":[{"time":0,"x":0,"y":0,"curve":[0,0.5,0.5,1]},{"time":0.5,"x":0,"y":60},{"time":1,"x":0,"y":0}]},
   "torso":{"scale":[{"time":0,"x":1,"y":1},{"time":0.5,"x":0.9,"y":1.1},{"time":1,"x":1,"y":1}]},
   "gun":{"flipX":[{"time":0,"x":false},{"time":0.5,"x":true},{"time":0.9,"x":false}]}
  }
 },
 "hit":{
  "bones":{"torso":{"rotate":[{"time":0,"angle":0},{"time":0.1,"angle":-12},{"time":0.3,"angle":0}]}},
  "slots":{"torso":{"color":[{"time":0,"color":"ff4040ff"},{"time":0.3,"color":"ffffffff"}]}}
 },
 "empty":{}
}})";

// A "slot":{"attachment":{...}} member of a skin.
std::string attachmentMember(const std::string& slot, const std::string& attachment, const std::string& body) {
    // `body` holds the members without their braces, and nothing is escaped, so names must not
    // contain quotes or backslashes. With slot "left_leg" and attachment "leg" the result is
    // "left_leg":{"leg":{...}}.
    return "\"" + slot + "\":{\"" + attachment + "\":{" + body + "}}";
}

// The goblin's meshes in one skin.
struct GoblinSkin {
    // Serves twice: as the name of the skin and as the folder part of its region names, as in
    // "green/leg".
    const char* name;
    // One grid serves both legs, so the two leg slots show the same mesh and share a region.
    Grid leg, torso, head, arm;
};

// goblinJson takes entry 0 as green and entry 1 as red, so the order matters. The third and fourth
// number of each grid repeat the region size in goblin(): 60 and 16 for green/leg, 42 and 46 for
// red/head. The first two differ between the skins, so their deform keys have to be counted
// separately.
const GoblinSkin kGoblinSkins[] = {
    {"green", {3, 1, 60, 16, 30, 0}, {4, 2, 70, 40, 35, 0}, {3, 3, 40, 44, 20, 0}, {3, 1, 48, 14, 24, 0}},
    {"red", {2, 1, 60, 18, 30, 0}, {3, 2, 70, 44, 35, 0}, {2, 2, 42, 46, 21, 0}, {2, 1, 48, 16, 24, 0}},
};

// Bone indices of the goblin, in the order of its "bones".
enum GoblinBone { kTorso = 2, kHead = 3, kLeftArm = 4, kLeftHand = 5 };

// Writes one skin with five slots. Both skins use the same attachment names, such as "leg" and
// "arm", and differ in the path alone. The slots can therefore name one setup attachment that is
// found in whichever of the two skins is active.
std::string goblinSkin(const GoblinSkin& s) {
    const std::string p = std::string(s.name) + "/";
    // This fragment and the next stop inside the open quote of the path value. Each use adds the
    // skin's folder, the part name and the closing quote.
    const std::string mesh = "\"type\":\"mesh\",\"path\":\"";
    const std::string skinned = "\"type\":\"skinnedmesh\",\"path\":\"";
    // Legs and head are plain meshes that follow the bone of their slot. Torso and arm are skinned
    // to two bones, given by their index in "bones", so inserting a bone before them means
    // renumbering GoblinBone. The last arguments, 50 and 36, equal the x of the head bone within
    // the torso and of left_hand within left_arm; moving either bone calls for a look at these
    // numbers.
    return "\"" + std::string(s.name) + "\":{" +
           attachmentMember("left_leg", "leg", mesh + p + "leg\"," + meshMembers(s.leg)) + "," +
           attachmentMember("right_leg", "leg", mesh + p + "leg\"," + meshMembers(s.leg)) + "," +
           attachmentMember("torso", "torso", skinned + p + "torso\"," + skinnedMeshMembers(s.torso, kTorso, kHead, 50)) +
           "," + attachmentMember("head", "head", mesh + p + "head\"," + meshMembers(s.head)) + "," +
           attachmentMember("left_arm", "arm", skinned + p + "arm\"," + skinnedMeshMembers(s.arm, kLeftArm, kLeftHand, 36)) +
           "}";
}

// Joins fixed text with the two computed skins and the computed "ffd" keys. The default skin holds
// what both goblins share: the right arm, and a hitbox that is a bounding box and so needs no
// region in the atlas. The pieces are cut in the middle of objects, so brackets balance over the
// whole string and not within one piece.
std::string goblinJson() {
    const GoblinSkin& green = kGoblinSkins[0];
    const GoblinSkin& red = kGoblinSkins[1];
    // A Bezier curve given by two control points, (0.25, 0) and (0.75, 1), which eases in and out.
    // One deform key of the green head uses it; the others are written without a curve.
    const std::string curve = "\"curve\":[0.25,0,0.75,1]";
    std::string j = R"({"skeleton":{"hash":"valdor-goblin-1","spine":"2.1.27","width":120,"height":200},
"bones":[{"name":"root"},{"name":"hip","parent":"root","y":70},
 {"name":"torso","parent":"hip","rotation":90,"length":50},{"name":"head","parent":"torso","x":50,"length":40},
 {"name":"left_arm","parent":"torso","x":44,"y":18,"rotation":160,"length":36},
 {"name":"left_hand","parent":"left_arm","x":36,"length":12},
 {"name":"right_arm","parent":"torso","x":44,"y":-18,"rotation":-160,"length":36},
 {"name":"left_leg","parent":"hip","x":-10,"rotation":-95,"length":60},
 {"name":"right_leg","parent":"hip","x":10,"rotation":-85,"length":60}],
"slots":[{"name":"left_leg","bone":"left_leg","attachment":"leg"},{"name":"right_leg","bone":"right_leg","attachment":"leg"},
 {"name":"torso","bone":"torso","attachment":"torso"},{"name":"head","bone":"head","attachment":"head"},
 {"name":"left_arm","bone":"left_arm","attachment":"arm"},{"name":"right_arm","bone":"right_arm","attachment":"right_arm"},
 {"name":"hitbox","bone":"torso","attachment":"hitbox"}],
"skins":{"default":{"right_arm":{"right_arm":{"x":18,"rotation":90,"width":14,"height":36}},
 "hitbox":{"hitbox":{"type":"boundingbox","vertices":[-5,-20,55,-20,55,20,-5,20]}}},
)";
    // Continues the "skins" object that the text above left open after "default". The last brace
    // closes it.
    j += goblinSkin(green) + ",\n" + goblinSkin(red) + "},\n";
    // This text ends inside "ffd" and its "green" object. The lines below add the slots of that
    // skin, then the red skin, and close the whole "walk" animation.
    j += R"("events":{"ouch":{"float":0.5,"string":"ouch.wav"}},
"animations":{
 "walk":{
  "bones":{
   "left_leg":{"rotate":[{"time":0,"angle":15},{"time":0.5,"angle":-15},{"time":1,"angle":15}]},
   "right_leg":{"rotate":[{"time":0,"angle":-15},{"time":0.5,"angle":15},{"time":1,"angle":-15}]},
   "torso":{"rotate":[{"time":0,"angle":-3},{"time":0.5,"angle":3},{"time":1,"angle":-3}]},
   "left_arm":{"rotate":[{"time":0,"angle":10},{"time":0.5,"angle":-10},{"time":1,"angle":10}]},
   "hip":{"translate":[{"time":0,"x":0,"y":0},{"time":0.25,"x":0,"y":3},{"time":0.5,"x":0,"y":0},{"time":0.75,"x":0,"y":3},{"time":1,"x":0,"y":0}]}
  },
  "ffd":{"green":{
)";
    // Mesh keys with and without "vertices" (the latter keep the setup shape), one from
    // an offset; skinned keys cover every weight.
    const int head = meshDeformCount(green.head), torso = skinnedDeformCount(green.torso);
    // The counts come from the same grids that goblinSkin turns into meshes, so the keys still fit
    // when a grid is changed.
    const int arm = skinnedDeformCount(green.arm), leg = meshDeformCount(green.leg);
    // The second key skips the first 4 values and covers the remaining head - 4, so it ends
    // exactly at the last one. A start or count changed alone would run past the mesh or leave its
    // end out.
    j += "   \"head\":{\"head\":[" + deformKey(0, 0, head, 0) + "," + deformKey(0.5, 4, head - 4, 3, curve) +
         ",{\"time\":1}]},\n";
    // First and last key differ in their time alone, so the torso ends the walk in the shape it
    // began with and the loop shows no jump.
    j += "   \"torso\":{\"torso\":[" + deformKey(0, 0, torso, 2) + "," + deformKey(0.5, 0, torso, 4) + "," +
         deformKey(1, 0, torso, 2) + "]},\n";
    j += "   \"left_arm\":{\"arm\":[" + deformKey(0, 0, arm, 0) + "," + deformKey(0.5, 0, arm, 3) + "," +
         deformKey(1, 0, arm, 0) + "]},\n";
    // The brace after the leg keys closes "green", so further slots of that skin have to be added
    // before it.
    j += "   \"left_leg\":{\"leg\":[" + deformKey(0, 0, leg, 1) + "," + deformKey(1, 0, leg, 1) + "]}\n  },\n";
    // Red needs a count of its own, because its head grid is not the green one.
    const int redHead = meshDeformCount(red.head);
    // The braces after the keys close the head slot, "red" and "ffd"; the one on the next line
    // closes "walk".
    j += "  \"red\":{\"head\":{\"head\":[" + deformKey(0, 0, redHead, 2) + "," + deformKey(1, 0, redHead, 2) + "]}}}\n },\n";
    // The left arm's mesh is gone from 0.3 to 0.5 and then returns. The "ouch" key carries no
    // values, so those of the event definition apply: 0.5 and "ouch.wav".
    j += R"( "hurt":{
  "bones":{
   "torso":{"rotate":[{"time":0,"angle":0},{"time":0.2,"angle":-15},{"time":0.6,"angle":0}]},
   "head":{"translate":[{"time":0,"x":0,"y":0},{"time":0.2,"x":-3,"y":2},{"time":0.6,"x":0,"y":0}]}
  },
  "slots":{
   "head":{"color":[{"time":0,"color":"ffffffff"},{"time":0.2,"color":"ff6060ff"},{"time":0.6,"color":"ffffffff"}]},
   "left_arm":{"attachment":[{"time":0,"name":"arm"},{"time":0.3,"name":null},{"time":0.5,"name":"arm"}]}
  },
  "events":[{"time":0.2,"name":"ouch"}]
 }
}})";
    return j;
}

// Generates the tail in a loop that fills four strings at once: bones, slots, skin entries and
// walk keys. Fixed text around them supplies the rest. The strings differ in where their commas
// stand, so each has to go in at its own place.
std::string lizardJson() {
    // The bones, slots, attachments and keys all follow from this number. The vertical scale
    // below, 1 - t * 0.08, stays positive up to 12 links (0.04) and would turn negative at 13.
    const int tails = 8;
    std::string bones = R"({"name":"root"},{"name":"body","parent":"root","y":80,"length":40},
 {"name":"neck","parent":"body","x":40,"y":5,"rotation":30,"length":30},
 {"name":"head","parent":"neck","x":30,"rotation":-30,"length":40},
 {"name":"jaw","parent":"head","x":8,"y":-8,"rotation":-20,"length":30})";
    std::string tailSlots, tailSkin, tailKeys;
    for (int t = 1; t <= tails; ++t) {
        const std::string name = "tail" + std::to_string(t);
        // Links are written in order, so a parent is listed before its child. tail1 hangs on the
        // body and is turned by 180 degrees to point backwards. Later links start at x = 18, the
        // length of the link before them, and bend by 4 or -4 degrees in turn: tail2 gets -4,
        // tail3 gets 4.
        bones += ",\n {\"name\":\"" + name + "\",\"parent\":\"" + (t == 1 ? std::string("body") : "tail" + std::to_string(t - 1)) +
                 "\",\"x\":" + (t == 1 ? "-2" : "18") + ",\"rotation\":" + (t == 1 ? "180" : t % 2 ? "4" : "-4") +
                 ",\"length\":18}";
        // Drawn from the tip to the body.
        const std::string slot = "{\"name\":\"" + name + "\",\"bone\":\"" + name + "\",\"attachment\":\"tail\"}";
        // Each new slot goes in front, giving tail8 first and tail1 last. The comma is left out
        // for the first one, so the finished list has none at either end.
        tailSlots = slot + (tailSlots.empty() ? "" : ",") + tailSlots;
        // Starts with a comma because it is appended after the feet in the skin. All links share
        // the one "tail" region and get flatter towards the tip: the scale is 0.92 for tail1 and
        // 0.36 for tail8.
        tailSkin += ",\"" + name + "\":{\"tail\":{\"x\":9,\"scaleY\":" + number(1 - t * 0.08) + ",\"width\":20,\"height\":12}}";
        // Also starts with a comma, to follow the "gaze" keys in "walk". Odd links swing to 8
        // degrees and even ones to -8 at half time. All are back at 0 at the end, so the walk can
        // loop.
        tailKeys += ",\"" + name + "\":{\"rotate\":[{\"time\":0,\"angle\":0,\"curve\":[0.25,0,0.75,1]},{\"time\":0.5,\"angle\":" +
                    number(t % 2 ? 8 : -8) + ",\"curve\":[0.25,0,0.75,1]},{\"time\":1,\"angle\":0}]}";
    }
    // Follows the last tail link, hence the leading comma. The two foot targets and "gaze" hang on
    // the root and not on the body, so the body can bob during "walk" without dragging them along.
    // Constraints and slots refer to bones by name, so the number of tail links in front of these
    // bones does not matter to them.
    bones += R"(,
 {"name":"front_thigh","parent":"body","x":30,"y":-5,"rotation":-110,"length":40},
 {"name":"front_shin","parent":"front_thigh","x":40,"rotation":40,"length":45},
 {"name":"front_foot","parent":"front_shin","x":45,"rotation":70,"length":15},
 {"name":"back_thigh","parent":"body","x":-5,"y":-5,"rotation":-70,"length":40},
 {"name":"back_shin","parent":"back_thigh","x":40,"rotation":-40,"length":45},
 {"name":"back_foot","parent":"back_shin","x":45,"rotation":110,"length":15},
 {"name":"front_target","parent":"root","x":40,"y":8},
 {"name":"back_target","parent":"root","x":-20,"y":8},
 {"name":"gaze","parent":"root","x":140,"y":140})";
    std::string j = "{\"skeleton\":{\"hash\":\"valdor-lizard-1\",\"spine\":\"2.1.27\",\"width\":260,\"height\":160},\n\"bones\":[" +
                    bones + "],\n";
    // A one-bone constraint turns the neck towards "gaze" with 60 percent of its effect; the legs
    // use two bones each, listed as parent and child. The front leg bends the other way through
    // "bendPositive". The tail slots come first and are drawn behind everything else. Front and
    // back legs name the same thigh, shin and foot attachments, so the atlas holds these once. In
    // "walk" the leg bones have no keys of their own: the moving targets pose them. "roar" fades
    // the front leg's constraint out by 0.5 and in again by 1.5.
    j += R"("ik":[{"name":"head_ik","bones":["neck"],"target":"gaze","mix":0.6},
 {"name":"front_leg_ik","bones":["front_thigh","front_shin"],"target":"front_target","bendPositive":false},
 {"name":"back_leg_ik","bones":["back_thigh","back_shin"],"target":"back_target"}],
"slots":[)" + tailSlots + R"(,
 {"name":"back_thigh","bone":"back_thigh","attachment":"thigh"},{"name":"back_shin","bone":"back_shin","attachment":"shin"},
 {"name":"back_foot","bone":"back_foot","attachment":"foot"},{"name":"body","bone":"body","attachment":"body"},
 {"name":"neck","bone":"neck","attachment":"neck"},{"name":"head","bone":"head","attachment":"head"},
 {"name":"jaw","bone":"jaw","attachment":"jaw"},{"name":"eye","bone":"head","attachment":"eye"},
 {"name":"front_thigh","bone":"front_thigh","attachment":"thigh"},{"name":"front_shin","bone":"front_shin","attachment":"shin"},
 {"name":"front_foot","bone":"front_foot","attachment":"foot"}],
"skins":{"default":{
 "body":{"body":{"x":20,"width":64,"height":40}},"neck":{"neck":{"x":15,"width":24,"height":20}},
 "head":{"head":{"x":20,"width":40,"height":30}},"jaw":{"jaw":{"x":15,"width":30,"height":12}},
 "eye":{"eye":{"x":28,"y":6,"width":8,"height":8}},
 "back_thigh":{"thigh":{"x":20,"rotation":90,"width":16,"height":40}},"front_thigh":{"thigh":{"x":20,"rotation":90,"width":16,"height":40}},
 "back_shin":{"shin":{"x":22,"rotation":90,"width":12,"height":44}},"front_shin":{"shin":{"x":22,"rotation":90,"width":12,"height":44}},
 "back_foot":{"foot":{"x":8,"width":20,"height":10}},"front_foot":{"foot":{"x":8,"width":20,"height":10}})" +
         tailSkin + R"(}},
"events":{"roar":{"int":3,"string":"roar.wav"}},
"animations":{
 "walk":{
  "bones":{
   "front_target":{"translate":[{"time":0,"x":0,"y":0},{"time":0.25,"x":20,"y":14},{"time":0.5,"x":40,"y":0},{"time":1,"x":0,"y":0}]},
   "back_target":{"translate":[{"time":0,"x":30,"y":0},{"time":0.5,"x":0,"y":0},{"time":0.75,"x":15,"y":14},{"time":1,"x":30,"y":0}]},
   "body":{"translate":[{"time":0,"x":0,"y":0},{"time":0.25,"x":0,"y":-4},{"time":0.5,"x":0,"y":0},{"time":0.75,"x":0,"y":-4},{"time":1,"x":0,"y":0}]},
   "gaze":{"translate":[{"time":0,"x":0,"y":0},{"time":0.5,"x":-30,"y":-20},{"time":1,"x":0,"y":0}]})" +
         tailKeys + R"(
  },
  "ik":{"head_ik":[{"time":0,"mix":0.6},{"time":0.5,"mix":1,"bendPositive":false},{"time":1,"mix":0.6}]}
 },
 "roar":{
  "bones":{
   "jaw":{"rotate":[{"time":0,"angle":0},{"time":0.3,"angle":-35},{"time":1.2,"angle":-35},{"time":1.5,"angle":0}]},
   "head":{"rotate":[{"time":0,"angle":0},{"time":0.3,"angle":20},{"time":1.5,"angle":0}]},
   "body":{"scale":[{"time":0,"x":1,"y":1},{"time":0.3,"x":1.05,"y":1.1},{"time":1.5,"x":1,"y":1}]}
  },
  "ik":{"front_leg_ik":[{"time":0,"mix":1},{"time":0.5,"mix":0},{"time":1.5,"mix":1}]},
  "events":[{"time":0.3,"name":"roar"}]
 },
 "empty":{}
}})";
    return j;
}

}  // namespace

// Region names equal the attachment names in kHeroJson, since those attachments give no path. The
// first row of the page ends after front_thigh, where x is 253; front_shin needs 19 more pixels
// and opens a second row at y = 72, below the 70 pixel torso.
SkeletonExport hero() {
    AtlasBuilder atlas;
    atlas.page("hero.png", 256, 256);
    atlas.region("shadow", 80, 16);
    atlas.region("torso", 40, 70);
    // Trimmed by 2 on every side: the image holds 46 x 52 pixels, while the atlas still states the
    // original 50 x 56 that the JSON uses.
    atlas.region("head", 50, 56, false, 2);
    atlas.region("eyes", 30, 12);
    atlas.region("eyes_closed", 30, 6);
    // Each side gets regions of its own, although the sizes are equal, because the attachments
    // carry the side in their names.
    for (const char* side : {"front_", "rear_"}) {
        const std::string s = side;
        atlas.region(s + "thigh", 20, 52);
        atlas.region(s + "shin", 18, 50);
        atlas.region(s + "foot", 30, 14);
        atlas.region(s + "upper_arm", 14, 36);
        atlas.region(s + "fist", 16, 16);
    }
    // Turned on the page, the gun spans 20 x 40 pixels and the flash below 30 x 36.
    atlas.region("gun", 40, 20, true);
    atlas.region("flash", 36, 30, true);
    return assemble("hero", "hero", kHeroJson, atlas);
}

// The layout covers two pages, so a reader must assign each region to the page it was listed
// under. Region names match the "path" of the meshes, folder included. The right arm belongs to
// the default skin and has no folder.
SkeletonExport goblin() {
    AtlasBuilder atlas;
    atlas.page("goblin.png", 256, 128);
    atlas.region("right_arm", 14, 36);
    atlas.region("green/leg", 60, 16);
    atlas.region("green/torso", 70, 40);
    atlas.region("green/head", 40, 44);
    atlas.region("green/arm", 48, 14);
    // From here on the regions go to the second page. The split follows the skins: the green parts
    // lie on the first page and the red ones on the second.
    atlas.page("goblin2.png", 256, 128);
    atlas.region("red/leg", 60, 18);
    atlas.region("red/torso", 70, 44);
    // The one turned region here belongs to a mesh, so texture coordinates have to be turned as
    // well and not just a rectangle. It spans 46 x 42 pixels.
    atlas.region("red/head", 42, 46, true);
    atlas.region("red/arm", 48, 16);
    return assemble("goblin", "goblin", goblinJson(), atlas);
}

// The stem and the page name contain a space, and the stem differs from the export's name, so
// neither can be derived from the other.
SkeletonExport lizard() {
    AtlasBuilder atlas;
    // The image is 128 x 128 pixels while the atlas text says 126 x 126. Code that reads this
    // export can not take the stated size for that of the image.
    atlas.page("Sand Lizard.png", 128, 128, 126, 126);
    atlas.region("body", 64, 40);
    atlas.region("head", 40, 30, true);
    atlas.region("jaw", 30, 12, true);
    atlas.region("neck", 24, 20);
    atlas.region("tail", 20, 12);
    atlas.region("thigh", 16, 40, true);
    atlas.region("shin", 12, 44);
    atlas.region("foot", 20, 10);
    // With x at 122 the 8 pixel eye no longer fits the second row, so it opens a third at y = 42 +
    // 44 + 1 = 87, below the shin.
    atlas.region("eye", 8, 8);
    return assemble("lizard", "Sand Lizard", lizardJson(), atlas);
}

// Each call builds all three again. An export whose layout failed stays in the list as an empty
// entry, so the positions do not shift.
std::vector<SkeletonExport> allExamples() { return {hero(), goblin(), lizard()}; }

}  // namespace skelgen
