// Typing rules, section handling and error lines of the skeleton JSON reader, on small
// inline skeletons. Test thread only.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/ReaderTestSupport.h"
// After the document, which the sanitizers' ignore list names by its own path.
#include <rapidjson/error/en.h>
#include "skeleton/AttachmentTimeline.h"
#include "skeleton/ColorTimeline.h"
#include "skeleton/DrawOrderTimeline.h"
#include "skeleton/EventTimeline.h"
#include "skeleton/FfdTimeline.h"
#include "skeleton/FlipTimeline.h"
#include "skeleton/IkConstraintTimeline.h"
#include "skeleton/RotateTimeline.h"
#include "skeleton/ScaleTimeline.h"
#include "skeleton/TranslateTimeline.h"

using namespace skeleton;

namespace {

// Feeds small skeleton texts to the JSON reader and compares the resulting data, timelines and
// logged error lines with values worked out by hand. The early tests look at single accessors, at
// sections and at failures; the later ones mostly turn a whole read into text, so that two reads
// can be compared as strings. readOf() does this for skeletons with their sections in different
// orders, keysOf() and keysReadFourWays() for one animation reached by four paths. LogCapture has
// to be alive before the read it watches, because error lines are part of the expected result.
template <typename T>
const T* timelineOf(const Animation& animation, TimelineType type) {
    // The first timeline of the type wins, so with several of one type a test sees just the
    // earliest. The cast is unchecked: T has to be the class that goes with `type`. A null result
    // means that the animation has no such timeline.
    for (const auto& t : animation.timelines())
        if (t->type() == type) return static_cast<const T*>(t.get());
    return nullptr;
}

rapidjson::Document parse(const char* text) {
    rapidjson::Document doc;
    // Parse errors stay in the returned document, so a caller whose text may be malformed checks
    // HasParseError() itself. Parse() leaves the text unchanged.
    doc.Parse(text);
    return doc;
}

}  // namespace

TEST(SkeletonJsonReader, AccessorsTellIntegersFromNumbers) {
    auto doc = parse(R"({"i":4,"d":4.0,"e":1e2,"neg":-3,"t":true,"f":false,"s":"x","n":null,"big":3000000000})");
    // The accessors go by the JSON form of a value, and 9 is the default that marks a refusal. 4.0
    // and 1e2 are numbers but not integers, so the integer read gives 9; true counts as the
    // integer 1 but not as a float. 3000000000 does not fit a signed 32-bit integer: the integer
    // read refuses it, while the float read wraps it to 3000000000 - 4294967296 = -1294967296.
    struct Case {
        const char* key;
        float asFloat;  // default 9
        int asInt;      // default 9
    } cases[] = {
        {"i", 4, 4},     {"d", 4, 9},  {"e", 100, 9}, {"neg", -3, -3}, {"t", 9, 1},
        {"f", 9, 0},     {"s", 9, 9},  {"n", 9, 9},   {"missing", 9, 9},
        {"big", static_cast<float>(static_cast<int32_t>(3000000000u)), 9},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(SkeletonJsonReader::Json_getFloat_(doc, c.key, 9), c.asFloat) << c.key;
        EXPECT_EQ(SkeletonJsonReader::Json_getInt_(doc, c.key, 9), c.asInt) << c.key;
    }
    EXPECT_STREQ(SkeletonJsonReader::Json_getString_(doc, "s", "dflt"), "x");
    // A number is not turned into text: the default comes back.
    EXPECT_STREQ(SkeletonJsonReader::Json_getString_(doc, "i", "dflt"), "dflt");
    EXPECT_TRUE(SkeletonJsonReader::Json_getItem_(doc, "missing").IsNull());
    // Members of something that is not an object read as missing.
    EXPECT_TRUE(SkeletonJsonReader::Json_getItem_(doc["i"], "x").IsNull());
}

TEST(SkeletonJsonReader, ColourComponents) {
    // The second argument picks one pair of hex digits, in either letter case; 80 gives 128 / 255.
    // A text with six or ten digits gives -1 for all four components, whereas a bad digit spoils
    // just its own pair, so ff0000zz still has its red, green and blue.
    struct Case {
        const char* text;
        float r, g, b, a;
    } cases[] = {
        {"ff000080", 1, 0, 0, 128 / 255.0f},
        {"FFffFFff", 1, 1, 1, 1},
        {"ff0000", -1, -1, -1, -1},
        {"ff0000zz", 1, 0, 0, -1},
        {"ff00000080", -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(SkeletonJsonReader::toColor_(c.text, 0), c.r) << c.text;
        EXPECT_FLOAT_EQ(SkeletonJsonReader::toColor_(c.text, 1), c.g) << c.text;
        EXPECT_FLOAT_EQ(SkeletonJsonReader::toColor_(c.text, 2), c.b) << c.text;
        EXPECT_FLOAT_EQ(SkeletonJsonReader::toColor_(c.text, 3), c.a) << c.text;
    }
}

TEST(SkeletonJsonReader, ReadsSetupSections) {
    auto data = readText(baseSkeleton(""));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->hash, "h1");
    EXPECT_EQ(data->version, "2.1.27");
    EXPECT_FLOAT_EQ(data->width, 10);
    EXPECT_FLOAT_EQ(data->height, 20.5f);
    ASSERT_EQ(data->bones.size(), 2u);
    // Parents and slot bones are pointers to the objects held in data->bones, so they are compared
    // by address and must not outlive `data`.
    EXPECT_EQ(data->bones[1]->parent, data->bones[0].get());
    EXPECT_FLOAT_EQ(data->bones[1]->length, 10);
    ASSERT_EQ(data->slots.size(), 3u);
    EXPECT_EQ(data->slots[0]->attachmentName, "a");
    EXPECT_EQ(data->slots[1]->boneData, data->bones[1].get());
    ASSERT_EQ(data->skins.size(), 1u);
    EXPECT_EQ(data->defaultSkin, data->skins[0].get());
    // getAttachment() takes the slot's index and the name used in the skin. The class is known
    // from the text, so the cast is unchecked.
    auto* region = static_cast<RegionAttachment*>(data->defaultSkin->getAttachment(0, "a"));
    ASSERT_TRUE(region);
    EXPECT_FLOAT_EQ(region->width, 4);
    EXPECT_FLOAT_EQ(region->scaleX, 1);
    EXPECT_FLOAT_EQ(region->offset[0], -2);  // bottom-left corner, updated after reading
    auto* skinned = static_cast<SkinnedMeshAttachment*>(data->defaultSkin->getAttachment(2, "k"));
    ASSERT_TRUE(skinned);
    // The bone list is counted: a number, then that many bone indices for one vertex. Here 1, 0 is
    // a vertex on bone 0 alone, and 2, 0, 1 is a vertex shared by bones 0 and 1. The weights run
    // in step with it, three floats per bone for x, y and weight, so the shared vertex has (3, 4,
    // 0.5) and (5, 6, 0.5).
    EXPECT_EQ(skinned->bones, (std::vector<int>{1, 0, 2, 0, 1}));
    EXPECT_EQ(skinned->weights, (std::vector<float>{1, 2, 1, 3, 4, 0.5f, 5, 6, 0.5f}));
    ASSERT_EQ(data->events.size(), 2u);
    EXPECT_EQ(data->events[0]->intValue, 1);
    EXPECT_FLOAT_EQ(data->events[0]->floatValue, 2.5f);
    EXPECT_EQ(data->events[0]->stringValue, "s");
    EXPECT_EQ(data->events[1]->stringValue, "");
}

TEST(SkeletonJsonReader, SetupValueTypingRules) {
    // The text puts values of unexpected types in known places. An array as the header counts as
    // no header, flags accept true and false as well as the integers 0 and 1, and an attachment
    // name given as the number 5 reads as an empty name.
    const std::string text = R"({"skeleton":["ignored"],
"bones":[{"name":"root","inheritRotation":false,"inheritScale":0,"flipX":true},
         {"name":"b","parent":"root","inheritRotation":true,"flipY":1,"rotation":30,"scaleX":2}],
"slots":[{"name":"screen","bone":"root","blend":"screen","color":"ff000080"},
         {"name":"overlay","bone":"root","blend":"overlay","color":"ff0000"},
         {"name":"flag","bone":"root","additive":true,"attachment":5},
         {"name":"mul","bone":"b","blend":"multiply"},{"name":"add","bone":"b","blend":"additive"}],
"skins":{"default":{"screen":{"m":{"type":"mesh","hull":4,"triangles":[0,1,3.0],"edges":[1,2.5],"uvs":[0,0],"vertices":[1,2]},
                              "m2":{"type":"mesh","hull":4.0}}}}})";
    auto data = readText(text);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->hash, "");
    EXPECT_FALSE(data->bones[0]->inheritRotation);
    EXPECT_FALSE(data->bones[0]->inheritScale);
    EXPECT_TRUE(data->bones[0]->flipX);
    EXPECT_TRUE(data->bones[1]->inheritRotation);
    EXPECT_TRUE(data->bones[1]->flipY);
    EXPECT_FLOAT_EQ(data->bones[1]->scaleX, 2);

    // The cases follow the slots in the text. An unknown blend such as overlay falls back to
    // Normal, and "additive":true does not select additive blending, since the mode comes from
    // "blend". A colour of six digits leaves -1 in the slot, just as toColor_() returns it, while
    // a slot with no colour gets 1.
    struct SlotCase {
        int index;
        BlendMode blend;
        float r, a;
        const char* attachment;
    } slots[] = {
        {0, BlendMode::Screen, 1, 128 / 255.0f, ""},
        {1, BlendMode::Normal, -1, -1, ""},
        {2, BlendMode::Normal, 1, 1, ""},
        {3, BlendMode::Multiply, 1, 1, ""},
        {4, BlendMode::Additive, 1, 1, ""},
    };
    for (const SlotCase& c : slots) {
        const SlotData& slot = *data->slots[static_cast<size_t>(c.index)];
        EXPECT_EQ(slot.blendMode, c.blend) << slot.name;
        EXPECT_FLOAT_EQ(slot.r, c.r) << slot.name;
        EXPECT_FLOAT_EQ(slot.a, c.a) << slot.name;
        EXPECT_EQ(slot.attachmentName, c.attachment) << slot.name;
    }
    auto* mesh = static_cast<MeshAttachment*>(data->defaultSkin->getAttachment(0, "m"));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->hull, 4);
    // Items that are not integers become 0 instead of being left out, so the array keeps its
    // length: 3.0 turns into 0 in the triangles and 2.5 into 0 in the edges. The hull follows the
    // same rule, where 4 is kept and 4.0 gives 0.
    EXPECT_EQ(mesh->triangles, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(mesh->edges, (std::vector<int>{1, 0}));
    EXPECT_FLOAT_EQ(mesh->width, 32);
    EXPECT_EQ(static_cast<MeshAttachment*>(data->defaultSkin->getAttachment(0, "m2"))->hull, 0);
}

TEST(SkeletonJsonReader, ScaleAppliesToPositionsAndSizesOnly) {
    const std::string text = baseSkeleton(R"("animations":{"a":{"bones":{"arm":{
  "scale":[{"time":0,"x":1.5,"y":2}],
  "translate":[{"time":0,"x":3,"y":-4}],
  "rotate":[{"time":0.5,"angle":45}]}}}})");
    // Read at scale 2, so lengths double: the arm's 10 becomes 20 and the region's width 4 becomes
    // 8. Texture coordinates, weights, scale keys and key times are not lengths and stay as
    // written.
    auto data = readText(text, 2.0f);
    ASSERT_TRUE(data);
    const BoneData& arm = *data->bones[1];
    EXPECT_FLOAT_EQ(arm.x, 2);
    EXPECT_FLOAT_EQ(arm.length, 20);
    auto* region = static_cast<RegionAttachment*>(data->defaultSkin->getAttachment(0, "a"));
    EXPECT_FLOAT_EQ(region->width, 8);
    auto* mesh = static_cast<MeshAttachment*>(data->defaultSkin->getAttachment(1, "m"));
    EXPECT_EQ(mesh->vertices, (std::vector<float>{0, 0, 20, 0, 20, 20}));
    EXPECT_EQ(mesh->regionUVs, (std::vector<float>{0, 0, 1, 0, 1, 1}));
    auto* skinned = static_cast<SkinnedMeshAttachment*>(data->defaultSkin->getAttachment(2, "k"));
    // In each triple of x, y and weight the first two are scaled and the weight is kept, so 1, 2,
    // 1 becomes 2, 4, 1.
    EXPECT_EQ(skinned->weights, (std::vector<float>{2, 4, 1, 6, 8, 0.5f, 10, 12, 0.5f}));

    const Animation& a = *data->findAnimation("a");
    auto* scale = timelineOf<ScaleTimeline>(a, TimelineType::Scale);
    auto* translate = timelineOf<TranslateTimeline>(a, TimelineType::Translate);
    ASSERT_TRUE(scale && translate);
    EXPECT_FLOAT_EQ(scale->frameX(0), 1.5f);
    EXPECT_FLOAT_EQ(scale->frameY(0), 2);
    EXPECT_FLOAT_EQ(translate->frameX(0), 6);
    EXPECT_FLOAT_EQ(translate->frameY(0), -8);
    // The duration comes from the rotate key at 0.5, the latest key of the three timelines.
    EXPECT_FLOAT_EQ(a.duration, 0.5f);
}

TEST(SkeletonJsonReader, ReadsEveryTimelineKind) {
    const std::string text = R"({"bones":[{"name":"root"},{"name":"b","parent":"root"}],
"ik":[{"name":"ik1","bones":["b"],"target":"root","bendPositive":false,"mix":0.5}],
"slots":[{"name":"s0","bone":"root"},{"name":"s1","bone":"b"},{"name":"s2","bone":"b"}],
"skins":{"default":{"s1":{"m":{"type":"mesh","vertices":[1,2,3,4,5,6],"uvs":[0,0,1,0,1,1],"triangles":[0,1,2]}}}},
"events":{"hit":{"int":7,"float":1.5,"string":"dflt"}},
"animations":{"all":{
 "slots":{"s0":{"color":[{"time":0,"color":"ff000080","curve":"stepped"},{"time":1,"color":"00ff00ff"}],
                "attachment":[{"time":0,"name":"x"},{"time":0.5,"name":null}]}},
 "bones":{"b":{"rotate":[{"time":0,"angle":10,"curve":[0.25,0,0.75,1]},{"time":2,"angle":20}],
               "flipX":[{"time":0,"x":true},{"time":0.1,"x":0}],"flipY":[{"time":0.2,"y":1}]}},
 "ik":{"ik1":[{"time":0,"mix":0.25,"bendPositive":true},{"time":0.3,"bendPositive":0}]},
 "ffd":{"default":{"s1":{"m":[{"time":0},{"time":1,"offset":2,"vertices":[10,20]},{"time":1.5,"vertices":[1]}]}}},
 "drawOrder":[{"time":0.4,"offsets":[{"slot":"s2","offset":-2}]},{"time":0.6}],
 "events":[{"time":0,"name":"hit"},{"time":2.5,"name":"hit","int":1,"float":2,"string":"own"}]
}}})";
    LogCapture log;
    auto data = readText(text);
    ASSERT_TRUE(data);
    EXPECT_TRUE(log.errors().empty());
    // The flag becomes a direction: bendPositive false is stored as -1 and true as 1.
    EXPECT_EQ(data->ikConstraints[0]->bendDirection, -1);
    EXPECT_FLOAT_EQ(data->ikConstraints[0]->mix, 0.5f);
    const Animation& a = *data->findAnimation("all");
    // Nine timelines: colour and attachment of s0, then rotate, flipX and flipY of b, then one
    // each for IK, deform, draw order and events. The capacity is the room set aside for
    // timelines, and it matches the count here because each of them has keys.
    EXPECT_EQ(a.timelines().size(), 9u);
    EXPECT_EQ(a.timelineCapacity(), 9u);
    // The last event key, at 2.5, is later than the rotate key at 2 and so sets the duration.
    EXPECT_FLOAT_EQ(a.duration, 2.5f);

    auto* attachment = timelineOf<AttachmentTimeline>(a, TimelineType::Attachment);
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->frameAttachmentName(0), "x");
    // A null name makes a key too, stored as an empty string.
    EXPECT_EQ(attachment->frameAttachmentName(1), "");

    auto* rotate = timelineOf<RotateTimeline>(a, TimelineType::Rotate);
    ASSERT_TRUE(rotate);
    // An array of four numbers makes a Bezier curve, and a key that names no curve is linear.
    EXPECT_EQ(rotate->curveType(0), CurveType::Bezier);
    EXPECT_EQ(rotate->curveType(1), CurveType::Linear);

    auto* flipX = timelineOf<FlipTimeline>(a, TimelineType::FlipX);
    auto* flipY = timelineOf<FlipTimeline>(a, TimelineType::FlipY);
    ASSERT_TRUE(flipX && flipY);
    EXPECT_EQ(flipX->frameCount(), 2);
    // Both flips share one class, so isX() is what tells the two axes apart.
    EXPECT_TRUE(flipX->isX());
    EXPECT_FALSE(flipY->isX());

    auto* ik = timelineOf<IkConstraintTimeline>(a, TimelineType::IkConstraint);
    ASSERT_TRUE(ik);
    EXPECT_FLOAT_EQ(ik->frameMix(0), 0.25f);
    EXPECT_EQ(ik->frameBendDirection(0), 1);
    // A key without "mix" takes 1, not the 0.5 that the constraint has in its setup. The integer 0
    // for bendPositive counts as false and gives direction -1.
    EXPECT_FLOAT_EQ(ik->frameMix(1), 1);
    EXPECT_EQ(ik->frameBendDirection(1), -1);

    auto* ffd = timelineOf<FfdTimeline>(a, TimelineType::Ffd);
    ASSERT_TRUE(ffd);
    EXPECT_EQ(ffd->vertexCount(), 6);
    EXPECT_EQ(ffd->slotIndex, 1);
    EXPECT_EQ(ffd->attachment, data->defaultSkin->getAttachment(1, "m"));
    EXPECT_EQ(ffd->frameVertices(0), (std::vector<float>{1, 2, 3, 4, 5, 6}));      // no "vertices": setup
    EXPECT_EQ(ffd->frameVertices(1), (std::vector<float>{1, 2, 13, 24, 5, 6}));    // offset 2, added to setup
    EXPECT_EQ(ffd->frameVertices(2), (std::vector<float>{2, 2, 3, 4, 5, 6}));

    auto* order = timelineOf<DrawOrderTimeline>(a, TimelineType::DrawOrder);
    ASSERT_TRUE(order);
    // An offset moves a slot from its setup place: s2 at 2 with offset -2 goes to 0, and the slots
    // without an offset fill the remaining places in their old order, giving 2, 0, 1. The second
    // key has no offsets and holds an empty list instead of an order.
    EXPECT_EQ(order->frameDrawOrder(0), (std::vector<int>{2, 0, 1}));
    EXPECT_TRUE(order->frameDrawOrder(1).empty());

    auto* events = timelineOf<EventTimeline>(a, TimelineType::Event);
    ASSERT_TRUE(events);
    // The first key gives just a name, so it takes the values of the event's definition: 7, 1.5
    // and dflt. The second key replaces them with its own. The address check at the end shows that
    // a key refers to the definition held by `data` and not to a copy of it.
    EXPECT_EQ(events->frameEvent(0).intValue, 7);
    EXPECT_FLOAT_EQ(events->frameEvent(0).floatValue, 1.5f);
    EXPECT_EQ(events->frameEvent(0).stringValue, "dflt");
    EXPECT_EQ(events->frameEvent(1).intValue, 1);
    EXPECT_EQ(events->frameEvent(1).stringValue, "own");
    EXPECT_EQ(&events->frameEvent(1).data, data->events[0].get());
}

// A key's values are the first members of their names, in whatever order the frame
// lists them, as a member search finds them: a repeated name does not override.
TEST(SkeletonJsonReader, KeysTakeTheFirstMemberOfEachNameInAnyOrder) {
    // Repeats stand before, between and after other members, so a reader that keeps the latest
    // value fails. The colour key must take time 0.5 and not 9, and the first rotate key must take
    // angle 10 and a stepped curve although 20 and a Bezier curve follow.
    const std::string text = baseSkeleton(R"("animations":{"a":{
 "slots":{"s0":{"color":[{"curve":"stepped","color":"ff0000ff","time":0.5,"color":"00ff00ff","time":9}]}},
 "bones":{"arm":{"rotate":[{"angle":10,"curve":"stepped","time":1,"angle":20,"curve":[0.5,0,0.5,1]},
                           {"time":2,"time":3,"angle":30,"curve":"stepped"},{"time":4,"angle":40,"angle":50}],
                 "translate":[{"y":2,"x":1,"time":0,"x":5,"y":6}]}},
 "ffd":{"default":{"s1":{"m":[{"vertices":[1],"offset":1,"time":0.25,"offset":0,"vertices":[7,7]}]}}}}})");
    auto data = readText(text);
    ASSERT_TRUE(data);
    const Animation& a = *data->findAnimation("a");
    auto* color = timelineOf<ColorTimeline>(a, TimelineType::Color);
    auto* rotate = timelineOf<RotateTimeline>(a, TimelineType::Rotate);
    auto* translate = timelineOf<TranslateTimeline>(a, TimelineType::Translate);
    auto* ffd = timelineOf<FfdTimeline>(a, TimelineType::Ffd);
    ASSERT_TRUE(color && rotate && translate && ffd);
    EXPECT_FLOAT_EQ(color->frameTime(0), 0.5f);
    EXPECT_EQ(color->curveType(0), CurveType::Stepped);
    EXPECT_FLOAT_EQ(rotate->frameTime(0), 1.0f);
    EXPECT_FLOAT_EQ(rotate->frameAngle(0), 10.0f);
    EXPECT_EQ(rotate->curveType(0), CurveType::Stepped);
    // In the order read, then a name again before the names still missing.
    EXPECT_FLOAT_EQ(rotate->frameTime(1), 2.0f);
    EXPECT_FLOAT_EQ(rotate->frameAngle(1), 30.0f);
    EXPECT_EQ(rotate->curveType(1), CurveType::Stepped);
    EXPECT_FLOAT_EQ(rotate->frameAngle(2), 40.0f);
    EXPECT_FLOAT_EQ(translate->frameX(0), 1.0f);
    EXPECT_FLOAT_EQ(translate->frameY(0), 2.0f);
    EXPECT_FLOAT_EQ(ffd->frameTime(0), 0.25f);
    EXPECT_EQ(ffd->frameVertices(0), (std::vector<float>{0, 1, 10, 0, 10, 10}));  // value 1 at offset 1, on the setup
    // The duration comes from the last rotate key at 4; the repeated time 9 in the colour key must
    // not reach it.
    EXPECT_FLOAT_EQ(a.duration, 4.0f);
}

TEST(SkeletonJsonReader, SkinnedMeshFfdCountsTwoValuesPerWeight) {
    const std::string text = baseSkeleton(R"("animations":{"a":{"ffd":{"default":{"s2":{"k":[
  {"time":0},{"time":1,"offset":1,"vertices":[7,8]}]}}}}})");
    auto data = readText(text, 2.0f);
    ASSERT_TRUE(data);
    auto* ffd = timelineOf<FfdTimeline>(*data->findAnimation("a"), TimelineType::Ffd);
    ASSERT_TRUE(ffd);
    // Mesh k has nine weight floats, three per bone influence, and two of each three, x and y, can
    // be moved: 9 / 3 * 2 = 6.
    EXPECT_EQ(ffd->vertexCount(), 6);
    // Deform keys of a skinned mesh hold plain offsets, so a key without vertices is all zeros,
    // where an ordinary mesh gets its setup positions.
    EXPECT_EQ(ffd->frameVertices(0), (std::vector<float>(6, 0.0f)));
    // The values 7 and 8 start at index 1 and are multiplied by the scale 2, giving 14 and 16.
    EXPECT_EQ(ffd->frameVertices(1), (std::vector<float>{0, 14, 16, 0, 0, 0}));
}

TEST(SkeletonJsonReader, DrawOrderSpellingsAndFlipRoom) {
    // Both spellings of the draw order are accepted, but drawOrder goes before draworder, and a
    // null one counts as absent, so the third case falls through to the other spelling. Moving s0
    // by 2 gives 1, 2, 0, and moving s2 by -1 gives 0, 2, 1. flipx and flipy placed directly in
    // the animation take room for one timeline each, though no timeline is made from them; hence
    // the capacity 2 beside a single rotate.
    struct Case {
        const char* animation;
        size_t capacity;
        bool hasDrawOrder;
        std::vector<int> firstOrder;
    } cases[] = {
        {R"({"draworder":[{"time":0,"offsets":[{"slot":"s0","offset":2}]}]})", 1, true, {1, 2, 0}},
        {R"({"drawOrder":[{"time":0,"offsets":[{"slot":"s2","offset":-1}]}],
            "draworder":[{"time":0,"offsets":[{"slot":"s0","offset":2}]}]})", 1, true, {0, 2, 1}},
        {R"({"drawOrder":null,"draworder":[{"time":0}]})", 1, true, {}},
        {R"({"flipx":[{"time":0,"x":1}],"bones":{"arm":{"rotate":[{"time":0,"angle":1}]}}})", 2, false, {}},
        {R"({"flipx":true,"flipy":true})", 2, false, {}},
    };
    for (const Case& c : cases) {
        auto data = readText(baseSkeleton(std::string(R"("animations":{"a":)") + c.animation + "}"));
        ASSERT_TRUE(data) << c.animation;
        const Animation& a = *data->findAnimation("a");
        EXPECT_EQ(a.timelineCapacity(), c.capacity) << c.animation;
        auto* order = timelineOf<DrawOrderTimeline>(a, TimelineType::DrawOrder);
        EXPECT_EQ(order != nullptr, c.hasDrawOrder) << c.animation;
        // An empty expected list stands for a key without offsets or for no draw order at all; the
        // check on hasDrawOrder tells the two apart.
        if (order) EXPECT_EQ(order->frameDrawOrder(0), c.firstOrder) << c.animation;
        EXPECT_FALSE(timelineOf<FlipTimeline>(a, TimelineType::FlipX)) << c.animation;
    }
}

TEST(SkeletonJsonReader, FailingReadsLogOneLineAndReturnNull) {
    // Each case breaks one thing, so the read ends with a single known line. In the skinned mesh
    // the list announces 2 bones but holds an index with x, y and weight for just one, so reading
    // the second would run past the end.
    struct Case {
        std::string text;
        std::string line;
    } cases[] = {
        {"{\"bones\": [", ""},  // message text comes from RapidJSON, checked by prefix below
        {"[1,2]", "ERROR not isObject"},
        {R"({"bones":[{"name":"a","parent":"nobody"}]})", "ERROR Parent bone not found: nobody"},
        {R"({"bones":[{"name":"a"}],"ik":[{"name":"i","bones":["a","ghost"],"target":"a"}]})",
         "ERROR IK bone not found: ghost"},
        {R"({"bones":[{"name":"a"}],"ik":[{"name":"i","bones":["a"],"target":"far"}]})",
         "ERROR Target bone not found: far"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"b"}]})", "ERROR Slot bone not found: b"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],
            "skins":{"default":{"s":{"x":{"type":"sprite"}}}}})", "ERROR Unknown attachment type: sprite"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],
            "skins":{"default":{"s":{"x":{"path":"gone.png"}}}}})", "ERROR  Region not found: ,gone.png"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],
            "skins":{"default":{"s":{"x":{"type":"skinnedmesh","vertices":[2,0,1,1,1]}}}}})",
         "ERROR Invalid skinned mesh vertices: x"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        FreeLoader loader;
        // Set for the whole table, though a single case asks for this path.
        loader.failPath = "gone.png";
        auto data = SkeletonJsonReader::read(c.text.c_str(), 1.0f, loader);
        EXPECT_FALSE(data) << c.text;
        // This has to be an ASSERT, because errors()[0] is read next and an empty list would be
        // indexed out of range.
        ASSERT_EQ(log.errors().size(), 1u) << c.text;
        if (c.line.empty()) EXPECT_EQ(log.errors()[0].rfind("ERROR Invalid skeleton JSON ", 0), 0u);
        else EXPECT_EQ(log.errors()[0], c.line);
    }
}

TEST(SkeletonJsonReader, FailingAnimationsAreDroppedAlone) {
    // Each fragment becomes the animation named bad. The event case fails on its second key, after
    // a good first one, and still loses the whole animation. Of the draw order cases, s0 with
    // offset 5 would land at index 5 among three slots, and the last one lists s2 before s1 and is
    // refused although their targets, 0 and 2, differ.
    struct Case {
        const char* animation;
        const char* line;
    } cases[] = {
        {R"({"slots":{"nope":{"color":[{"time":0,"color":"ffffffff"}]}}})", "ERROR Slot not found: nope"},
        {R"({"slots":{"s0":{"scale":[{"time":0}]}}})", "ERROR Invalid timeline type for a slot: scale"},
        {R"({"bones":{"ghost":{"rotate":[{"time":0,"angle":1}]}}})", "ERROR Bone not found: ghost"},
        {R"({"bones":{"arm":{"shear":[{"time":0}]}}})", "ERROR Invalid timeline type for a bone: shear"},
        {R"({"ffd":{"default":{"s1":{"nothing":[{"time":0}]}}}})", "ERROR Attachment not found: nothing"},
        {R"({"drawOrder":[{"time":0,"offsets":[{"slot":"zz","offset":1}]}]})", "ERROR Slot not found: zz"},
        {R"({"events":[{"time":0,"name":"e"},{"time":1,"name":"boom"}]})", "ERROR Event not found: boom"},
        // Inputs the format leaves open; refused rather than read out of range.
        {R"({"ik":{"noik":[{"time":0}]}})", "ERROR IK constraint not found: noik"},
        {R"({"ffd":{"noskin":{"s1":{"m":[{"time":0}]}}}})", "ERROR Skin not found: noskin"},
        {R"({"drawOrder":[{"time":0,"offsets":[{"slot":"s0","offset":5}]}]})", "ERROR Invalid draw order offset: s0"},
        {R"({"drawOrder":[{"time":0,"offsets":[{"slot":"s2","offset":-2},{"slot":"s1","offset":1}]}]})",
         "ERROR Invalid draw order offsets: bad"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // The broken animation stands between two good ones, so the test sees both that earlier
        // results survive and that reading goes on afterwards. The last one is an empty object and
        // still counts as an animation.
        auto data = readText(baseSkeleton(std::string(R"("animations":{"first":{"bones":{"arm":{"rotate":[{"time":1,"angle":5}]}}},"bad":)") +
                                          c.animation + R"(,"last":{}})"));
        ASSERT_TRUE(data) << c.animation;
        ASSERT_EQ(data->animations.size(), 2u) << c.animation;
        EXPECT_EQ(data->animations[0]->name(), "first");
        EXPECT_FLOAT_EQ(data->animations[0]->duration, 1);
        EXPECT_EQ(data->animations[1]->name(), "last");
        EXPECT_FALSE(data->findAnimation("bad"));
        ASSERT_EQ(log.errors().size(), 1u) << c.animation;
        EXPECT_EQ(log.errors()[0], c.line);
    }
}

TEST(SkeletonJsonReader, LoaderSkipsAndSectionTypes) {
    // A loader that returns nothing without an error text leaves the attachment out.
    FreeLoader loader;
    loader.skipPath = "skip/me";
    const std::string text = R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],
"skins":{"default":{"s":{"x":{"name":"named","path":"skip/me"},"y":{"name":"why"}}},"other":[]},
"events":[1,2],"animations":[{"x":1}]})";
    LogCapture log;
    auto data = SkeletonJsonReader::read(text.c_str(), 1.0f, loader);
    ASSERT_TRUE(data);
    EXPECT_TRUE(log.errors().empty());
    // The path wins over the name when the loader is asked, and without a path the name is used,
    // which gives why. The skin files an attachment under its own key, so it is looked up as y
    // although its name() is why.
    EXPECT_EQ(loader.paths, (std::vector<std::string>{"skip/me", "why"}));
    EXPECT_FALSE(data->defaultSkin->getAttachment(0, "x"));
    ASSERT_TRUE(data->defaultSkin->getAttachment(0, "y"));
    EXPECT_EQ(data->defaultSkin->getAttachment(0, "y")->name(), "why");
    // A skin given as an array still makes a skin, while events and animations given as arrays are
    // passed over without an error.
    EXPECT_EQ(data->skins.size(), 2u);
    EXPECT_TRUE(data->events.empty());
    EXPECT_TRUE(data->animations.empty());
}

TEST(SkeletonJsonReader, FfdValuesPastTheVerticesAreLeftOut) {
    const std::string text = baseSkeleton(R"("animations":{"a":{"ffd":{"default":{"s1":{"m":[
  {"time":0,"offset":5,"vertices":[1,2,3]},{"time":1,"offset":-1,"vertices":[9,1]}]}}}}})");
    auto data = readText(text);
    ASSERT_TRUE(data);
    auto* ffd = timelineOf<FfdTimeline>(*data->findAnimation("a"), TimelineType::Ffd);
    ASSERT_TRUE(ffd);
    // The base mesh has six values: 0, 0, 10, 0, 10, 10. Offset 5 adds the 1 to the last of them,
    // giving 11, and the 2 and 3 that would go to indices 6 and 7 are dropped.
    EXPECT_EQ(ffd->frameVertices(0), (std::vector<float>{0, 0, 10, 0, 10, 11}));
    // The 9 falls on index -1 and is dropped, but the 1 after it still lands on index 0: a
    // negative offset shifts the list and does not reject it.
    EXPECT_EQ(ffd->frameVertices(1), (std::vector<float>{1, 0, 10, 0, 10, 10}));
}

TEST(SkeletonJsonReader, ClearsTheJsonErrorText) {
    FreeLoader loader;
    SkeletonJson json(loader);
    // A SkeletonJson used again may still hold the text of an earlier failure. A read that
    // succeeds has to empty it, or a caller that looks at the text could take it for a new error.
    // An empty object is enough for success.
    json.error = "stale";
    auto data = SkeletonJsonReader::spSkeletonJson_readSkeletonData_(json, "{}");
    ASSERT_TRUE(data);
    EXPECT_TRUE(json.error.empty());
    EXPECT_TRUE(data->bones.empty());
}

namespace {

// The sections of one small skeleton, by name; its animations name parts of every other.
const std::map<std::string, std::string>& sectionTexts() {
    // Built on first use and then kept, so the returned reference stays valid. Animation bad names
    // a bone that does not exist, so a complete read is expected to log one error and to keep the
    // other three animations.
    static const std::map<std::string, std::string> texts = {
        {"skeleton", R"("skeleton":{"hash":"h","spine":"2.1.27","width":3})"},
        {"bones", R"("bones":[{"name":"root"},{"name":"b","parent":"root","x":2}])"},
        {"ik", R"("ik":[{"name":"ik1","bones":["b"],"target":"root"}])"},
        {"slots", R"("slots":[{"name":"s0","bone":"root"},{"name":"s1","bone":"b"}])"},
        {"skins", R"("skins":{"default":{"s1":{"m":{"type":"mesh","vertices":[1,2,3,4,5,6],"uvs":[0,0,1,0,1,1],"triangles":[0,1,2]}}}})"},
        {"events", R"("events":{"hit":{"int":7}})"},
        {"animations", R"("animations":{
 "walk":{"bones":{"b":{"rotate":[{"time":0,"angle":10,"curve":[0.25,0,0.75,1]},{"time":2,"angle":20}]}},
         "slots":{"s0":{"color":[{"time":0.5,"color":"ff000080"}]}},
         "ffd":{"default":{"s1":{"m":[{"time":1,"offset":2,"vertices":[10,20]}]}}},
         "drawOrder":[{"time":0.4,"offsets":[{"slot":"s1","offset":-1}]}],
         "events":[{"time":0,"name":"hit"}]},
 "bad":{"bones":{"ghost":{"rotate":[{"time":0}]}}},
 "aim":{"ik":{"ik1":[{"time":0.3,"mix":0.5}]}},
 "run":{"events":[{"time":3,"name":"hit","int":2}]}})"},
    };
    return texts;
}

std::string skeletonOf(const std::vector<std::string>& order, const std::string& extra = "") {
    std::string text = "{";
    // A comma goes in front as soon as something follows the brace. An unknown section name throws
    // from at(), and `extra` has to bring its own leading comma.
    for (const std::string& name : order) text += (text.size() > 1 ? ",\n" : "") + sectionTexts().at(name);
    return text + extra + "}";
}

// What a read gave, in words: enough of every section and timeline to tell two reads apart.
struct ReadResult {
    std::string summary;
    std::vector<std::string> errors;
};

ReadResult readOf(const std::string& text) {
    // Has to start before the read to catch its lines. Each call has its own capture, so the
    // errors of two reads do not mix.
    LogCapture log;
    auto data = readText(text);
    std::ostringstream out;
    // The word null cannot be confused with a real summary, which starts with the header values
    // and spans several lines.
    if (!data) return {"null", log.errors()};
    out << data->hash << " " << data->version << " " << data->width << "\n";
    for (const auto& bone : data->bones) out << "bone " << bone->name << " " << bone->x << "\n";
    for (const auto& ik : data->ikConstraints) out << "ik " << ik->name << "\n";
    for (const auto& slot : data->slots) out << "slot " << slot->name << "\n";
    for (const auto& skin : data->skins) out << "skin " << skin->name() << "\n";
    for (const auto& event : data->events) out << "event " << event->name << " " << event->intValue << "\n";
    for (const auto& animation : data->animations) {
        out << "animation " << animation->name() << " " << animation->duration << "\n";
        for (const auto& timeline : animation->timelines()) {
            out << "  " << static_cast<int>(timeline->type()) << ":";
            for (int i = 0; i < timeline->frameCount(); ++i) out << " " << timeline->frameTime(i);
            // For events and deform timelines the values of the first key are printed beside the
            // times, so a change in a default or an offset shows up as well. Index 0 needs a
            // timeline with at least one key, and the casts rely on the type tested just before.
            if (timeline->type() == TimelineType::Event)
                out << " int " << static_cast<const EventTimeline&>(*timeline).frameEvent(0).intValue;
            if (timeline->type() == TimelineType::Ffd)
                for (float v : static_cast<const FfdTimeline&>(*timeline).frameVertices(0)) out << " " << v;
            out << "\n";
        }
    }
    return {out.str(), log.errors()};
}

}  // namespace

// Animations are read as they are parsed; where the sections they name come in the text,
// before them or after, and repeated names after them, change nothing of what is read.
TEST(SkeletonJsonReader, SectionOrderChangesNothingRead) {
    const std::vector<std::string> editorOrder = {"skeleton", "bones", "ik", "slots", "skins", "events", "animations"};
    // The read in the editor's order is the yardstick. The checks after it make sure that it is
    // not itself a failure, since equal failures would pass the comparisons below.
    const ReadResult expected = readOf(skeletonOf(editorOrder));
    ASSERT_NE(expected.summary, "null");
    EXPECT_NE(expected.summary.find("animation run 3"), std::string::npos) << expected.summary;
    EXPECT_EQ(expected.errors, std::vector<std::string>{"ERROR Bone not found: ghost"});

    // The last case appends a second bones, events and animations section and an unknown one. The
    // first of each name counts, so other and extra must not show up, and the empty events must
    // not take hit away from the animations.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"animations first", skeletonOf({"animations", "skeleton", "bones", "ik", "slots", "skins", "events"})},
        {"events after the animations", skeletonOf({"skeleton", "bones", "ik", "slots", "skins", "animations", "events"})},
        {"header last", skeletonOf({"bones", "ik", "slots", "skins", "events", "animations", "skeleton"})},
        {"repeated names after", skeletonOf(editorOrder, R"(,"bones":[{"name":"other"}],"events":{},
"animations":{"extra":{}},"unknown":{"deep":[[1]]})")},
    };
    for (const auto& c : cases) {
        const ReadResult read = readOf(c.text);
        EXPECT_EQ(read.summary, expected.summary) << c.what;
        EXPECT_EQ(read.errors, expected.errors) << c.what;
    }

    // A skeleton without IK or events: its animations naming them are dropped, in any order.
    const ReadResult without = readOf(skeletonOf({"bones", "slots", "skins", "animations"}));
    EXPECT_EQ(without.summary.find("animation aim"), std::string::npos) << without.summary;
    // One line per animation, in the order of the text: walk fails on its event although its other
    // timelines are fine, bad on its bone, aim on the missing constraint and run on its event, so
    // none of the four is left.
    EXPECT_EQ(without.errors, (std::vector<std::string>{"ERROR Event not found: hit", "ERROR Bone not found: ghost",
                                                        "ERROR IK constraint not found: ik1",
                                                        "ERROR Event not found: hit"}));
    // With the animations in front, nothing that they name is known yet at that point of the text;
    // the read still has to come to the same lines in the same order.
    const ReadResult withoutFirst = readOf(skeletonOf({"animations", "bones", "slots", "skins"}));
    EXPECT_EQ(withoutFirst.summary, without.summary);
    EXPECT_EQ(withoutFirst.errors, without.errors);
}

// A text that does not parse fails with RapidJSON's reason for it, and with that line
// alone, however far the reading had got, at the top level or among the animations.
TEST(SkeletonJsonReader, TextsThatDoNotParseFailWithTheParsersReason) {
    const std::string before = skeletonOf({"bones", "ik", "slots", "skins", "events"});
    const std::string parts = before.substr(1, before.size() - 2) + ",";  // the sections, unbraced
    // Bones and slots alone, so that some sections are still absent when the animations come and
    // could follow later, as the ik that is cut short in the last text would.
    const std::string partial = skeletonOf({"bones", "slots"}).substr(1);
    const std::string partialParts = partial.substr(0, partial.size() - 1) + ",";
    // Valid JSON that names an unknown bone. In a text that parses it logs a line about ghost; in
    // one that turns out to be broken, that line must not appear beside the parser's.
    const std::string failing = R"("bad":{"bones":{"ghost":{"rotate":[{"time":0}]}}})";
    const std::string texts[] = {
        "",
        "  \n",
        "{",
        R"({"bones":[])",
        R"({"bones" []})",
        R"({"bones":[],})",
        R"({bones:[]})",
        R"({"bones":})",
        R"({"bones":)",
        R"({"bones":[]} x)",
        R"({"bones":[]}})",
        R"({"bo\x":1})",
        R"({"bones":[],"x":[1,}})",
        "{" + parts + R"("animations":{"a":{})",
        "{" + parts + R"("animations":{"a" {}}})",
        "{" + parts + R"("animations":{"a":{},}})",
        "{" + parts + R"("animations":{"a":}})",
        "{" + parts + R"("animations":{)" + failing + R"(,"b":{"x":[}}})",
        "{" + parts + R"("animations":{)" + failing + "}} trailing",
        "{" + partialParts + R"("animations":{)" + failing + R"(}, "ik":[})",
    };
    for (const std::string& text : texts) {
        rapidjson::Document whole;
        // RapidJSON first parses the whole text as a plain document. This proves that the text is
        // broken and gives the reason to expect, so the skeleton reader has to report the same
        // error as an ordinary parse of the same text.
        whole.Parse(text.c_str());
        ASSERT_TRUE(whole.HasParseError()) << text;
        const ReadResult read = readOf(text);
        EXPECT_EQ(read.summary, "null") << text;
        ASSERT_EQ(read.errors.size(), 1u) << text;
        EXPECT_EQ(read.errors[0], std::string("ERROR Invalid skeleton JSON ") +
                                      rapidjson::GetParseError_En(whole.GetParseError()))
            << text;
    }
}

namespace {

// Every timeline of animation "a" as read, exactly: each key's floats in hexadecimal (a
// deform key's slot, vertex count and vertices too), its curve's type and eased fraction
// halfway; with the animation's room, duration and
// the error lines. "dropped" when the animation was not read.
std::string keysOf(const Animation* a, const std::vector<std::string>& errors) {
    std::ostringstream out;
    for (const std::string& e : errors) out << e << "\n";
    if (!a) return out.str() + "dropped";
    char line[160];
    // %a prints a float exactly, so two reads that differ in the last bit or in the sign of a zero
    // give different strings. To read one: 0x1.4p+2 is 1.25 * 4 = 5.
    snprintf(line, sizeof line, "room %zu, duration %a\n", a->timelineCapacity(), a->duration);
    out << line;
    for (const auto& t : a->timelines()) {
        // Null for timelines without curves, such as flips and events, which then print no curve
        // part.
        const auto* curves = dynamic_cast<const CurveTimeline*>(t.get());
        out << static_cast<int>(t->type()) << ":";
        if (auto* d = dynamic_cast<const FfdTimeline*>(t.get())) out << " s" << d->slotIndex << " n" << d->vertexCount();
        for (int i = 0; i < t->frameCount(); ++i) {
            snprintf(line, sizeof line, " %a", t->frameTime(i));
            out << line;
            if (auto* r = dynamic_cast<const RotateTimeline*>(t.get())) snprintf(line, sizeof line, " %a", r->frameAngle(i));
            else if (auto* m = dynamic_cast<const TranslateTimeline*>(t.get()))
                snprintf(line, sizeof line, " %a %a", m->frameX(i), m->frameY(i));
            else if (auto* s = dynamic_cast<const ScaleTimeline*>(t.get()))
                snprintf(line, sizeof line, " %a %a", s->frameX(i), s->frameY(i));
            else if (auto* f = dynamic_cast<const FlipTimeline*>(t.get())) snprintf(line, sizeof line, " %d", f->frameFlip(i));
            else line[0] = '\0';
            // A timeline with no values to print here has left `line` empty; without that, the
            // time written just before would appear twice.
            out << line;
            if (auto* d = dynamic_cast<const FfdTimeline*>(t.get())) {
                out << " [";
                for (float v : d->frameVertices(i)) {
                    snprintf(line, sizeof line, " %a", v);
                    out << line;
                }
                out << " ]";
            }
            if (curves) {
                // In the expected texts c0 is linear and gives 0.5 halfway, c1 is stepped and
                // gives 0, and c2 is a Bezier curve that gives a fraction of its own. The number
                // therefore checks the control points and not just the type.
                snprintf(line, sizeof line, " c%d %a", static_cast<int>(curves->curveType(i)), curves->getCurvePercent(i, 0.5f));
                out << line;
            }
            out << ";";
        }
        out << "\n";
    }
    return out.str();
}


// Animation "a" (`animation`) read at `scale` four ways, each as keysOf() prints it: with
// every section before the animations, without IK (the animations kept to be read again),
// with the animations first, and from the animation's document by the reader of one
// animation.
std::array<std::string, 4> keysReadFourWays(const char* animation, float scale) {
    std::array<std::string, 4> paths;
    const std::string animations = std::string(R"("animations":{"a":)") + animation + "}";
    // The base text brings no IK section, so the first text adds an empty one to have every
    // section in front of the animations. The third drops the opening brace of the base text and
    // puts the animations before its sections.
    const std::string texts[] = {
        baseSkeleton(R"("ik":[],)" + animations),
        baseSkeleton(animations),
        "{" + animations + "," + baseSkeleton("").substr(1),
    };
    for (int p = 0; p < 3; ++p) {
        LogCapture log;
        auto data = readText(texts[p], scale);
        // Just the first string is set, so it fails against the expected text and names the cause.
        if (!data) return {"no skeleton"};
        paths[p] = keysOf(data->findAnimation("a"), log.errors());
    }
    // The fourth path needs the bones, slots and skins that the animation names, but not the
    // animation itself, so this skeleton is read without it.
    auto data = readText(baseSkeleton(""), scale);
    if (!data) return {"no skeleton"};
    rapidjson::Document doc = parse(animation);
    if (doc.HasParseError()) return {"no document"};
    FreeLoader loader;
    SkeletonJson json(loader);
    // The reader of one animation gets no scale argument and has it from the SkeletonJson. It has
    // to equal the scale that `data` was read with, or the keys would not fit the setup values.
    json.scale = scale;
    // Started after the skeleton was read, so that the fourth string holds just the lines of this
    // animation.
    LogCapture log;
    const Animation* a = SkeletonJsonReader::_spSkeletonJson_readAnimation_(json, doc, "a", *data);
    paths[3] = keysOf(a, log.errors());
    return paths;
}
}  // namespace

// A bone timeline's keys are read as the text is parsed, whether every section came first,
// one is missing (the animations are kept to be read again should it come) or the
// animations come first, and from the animation's document by the reader of one
// animation: all take the same from keys and curves of every shape, the first member of
// each name, numbers by their JSON form, fail alike, and leave the rest of the animation
// as it was.
TEST(SkeletonJsonReader, BoneKeysOfEveryShapeReadAlikeParsedOrFromADocument) {
    // Repeated names count differently by level: a second "bones" section is ignored, even when
    // the first is no object, while a bone repeated inside the section is read again and adds its
    // timelines. Names are checked before shapes: the unknown bone ghost and the unknown type
    // shear drop the animation even when their value is just 5, and of two mistakes the earlier
    // one in the text is logged.
    const struct {
        const char* what;
        // Frames that are not objects still make keys, with time 0 and angle 0. A first member of
        // the wrong type hides a good later one, so time [3] followed by time 4 reads as 0. A
        // curve is the exact word stepped or an array of four items, whose non-numbers count as 0;
        // three or five items, Stepped or an object leave the key linear. A flip is set by true or
        // by a nonzero integer that fits 32 bits, so 1.0 and 3000000000 leave it off.
        const char* animation;
        // The figure before a colon is the timeline's type: 0 rotate, 1 translate, 2 scale, 3
        // colour, 5 events, 9 and 10 the flips. In the first case the duration is 5, the time of
        // the last key, although an earlier key has 1294967296, wrapped from -3000000000. Room is
        // also counted for timelines that get no keys: in the fourth case the first arm counts 3,
        // root as an array 0 and the two repeats 1 each, 5 in all, of which two are made.
        const char* expected;
    } cases[] = {
        {"frames of every shape",
         R"({"bones":{"arm":{"rotate":[5,[1,[2]],"x",null,true,{"time":1,"angle":2,"extra":{"a":[{"b":[1]}]}},
            {"time":"1","angle":false},{"time":[3],"angle":{"a":1},"time":4,"angle":6},
            {"time":3000000000,"angle":-5},{"time":-3000000000,"angle":1e2},{"time":5,"angle":7,"time":8}]}}})",
         "room 1, duration 0x1.4p+2\n0: 0x0p+0 0x0p+0 c0 0x1p-1; 0x0p+0 0x0p+0 c0 0x1p-1; "
         "0x0p+0 0x0p+0 c0 0x1p-1; 0x0p+0 0x0p+0 c0 0x1p-1; 0x0p+0 0x0p+0 c0 0x1p-1; "
         "0x1p+0 0x1p+1 c0 0x1p-1; 0x0p+0 0x0p+0 c0 0x1p-1; 0x0p+0 0x0p+0 c0 0x1p-1; "
         "-0x1.34be88p+30 -0x1.4p+2 c0 0x1p-1; 0x1.34be88p+30 0x1.9p+6 c0 0x1p-1; "
         "0x1.4p+2 0x1.cp+2 c0 0x1p-1;\n"},
        {"curves of every shape",
         R"({"bones":{"arm":{"rotate":[{"time":0,"curve":[0.1,0.2,0.3]},{"time":1,"curve":[0.1,0.2,0.3,0.4,0.5]},
            {"time":2,"curve":[0.1,[9],0.3,{"a":1}]},{"time":3,"curve":"Stepped"},{"time":4,"curve":5},
            {"time":5,"curve":{"0":1}},{"time":6,"curve":[1,2,-3,4]},{"time":7,"curve":"stepped","curve":[0,0,1,1]},
            {"time":8,"curve":[2,true,null,"x"]},{"time":9,"curve":[]}],
          "translate":[{"curve":[0.5,0.5,0.5,0.5],"y":1,"x":2,"time":0},{"x":true,"y":"3","time":1,"angle":4}],
          "scale":[{"time":0,"x":0.5,"curve":"stepped","curve":[0.1,0.2,0.3,0.4]},{"time":1,"y":3000000000}]}}})",
         "room 3, duration 0x1.2p+3\n0: 0x0p+0 0x0p+0 c0 0x1p-1; 0x1p+0 0x0p+0 c0 0x1p-1; "
         "0x1p+1 0x0p+0 c2 0x1.65ec58p-2; 0x1.8p+1 0x0p+0 c0 0x1p-1; 0x1p+2 0x0p+0 c0 0x1p-1; "
         "0x1.4p+2 0x0p+0 c0 0x1p-1; 0x1.8p+2 0x0p+0 c2 0x1.2f8378p+1; 0x1.cp+2 0x0p+0 c1 0x0p+0; "
         "0x1p+3 0x0p+0 c2 0x1.fadb6cp-4; 0x1.2p+3 0x0p+0 c0 0x1p-1;\n"
         "1: 0x0p+0 0x1p+1 0x1p+0 c2 0x1.fffffap-2; 0x1p+0 0x0p+0 0x0p+0 c0 0x1p-1;\n"
         "2: 0x0p+0 0x1p-1 0x0p+0 c1 0x0p+0; 0x1p+0 0x0p+0 -0x1.34be88p+30 c0 0x1p-1;\n"},
        {"flips",
         R"({"bones":{"arm":{"flipX":[{"time":1,"x":true},{"time":2,"x":1.0},{"time":3,"x":2},{"time":4,"x":3000000000},
            {"time":5,"y":1},{"time":6,"x":false,"x":true},{"time":7,"x":-1,"curve":"stepped"}],
          "flipY":[{"time":1,"y":true},{"time":2,"x":1},{"time":3,"y":2147483647},{"time":4,"y":-2147483649}]}}})",
         "room 2, duration 0x1.cp+2\n9: 0x1p+0 1; 0x1p+1 0; 0x1.8p+1 1; 0x1p+2 0; 0x1.4p+2 0; 0x1.8p+2 0; "
         "0x1.cp+2 1;\n10: 0x1p+0 1; 0x1p+1 0; 0x1.8p+1 1; 0x1p+2 0;\n"},
        {"timelines and bones of other shapes",
         R"({"bones":{"arm":{"rotate":{"time":1},"scale":[],"translate":5},"root":[1,2],
            "arm":{"rotate":[{"time":2,"angle":3}]},"root":{"rotate":[{"time":1,"angle":1}]}}})",
         "room 5, duration 0x1p+1\n0: 0x1p+1 0x1.8p+1 c0 0x1p-1;\n0: 0x1p+0 0x1p+0 c0 0x1p-1;\n"},
        {"bones first as no object", R"({"bones":5,"bones":{"arm":{"rotate":[{"time":1}]}}})",
         "room 0, duration 0x0p+0\n"},
        {"bones first as an array", R"({"bones":[{"arm":1}],"bones":{"arm":{"rotate":[{"time":1}]}}})",
         "room 0, duration 0x0p+0\n"},
        {"bones twice",
         R"({"bones":{"arm":{"rotate":[{"time":1}]}},"slots":{"s0":{"color":[{"time":3,"color":"ff0000ff"}]}},
            "bones":{"root":{"rotate":[{"time":2}]}},"events":[{"time":4,"name":"e"}]})",
         "room 3, duration 0x1p+2\n3: 0x1.8p+1 c0 0x1p-1;\n0: 0x1p+0 0x0p+0 c0 0x1p-1;\n5: 0x1p+2;\n"},
        {"a bad type before an unknown bone", R"({"bones":{"arm":{"rotate":[{"time":1}],"shear":[1]},"ghost":{}}})",
         "ERROR Invalid timeline type for a bone: shear\ndropped"},
        {"an unknown bone of no timelines", R"({"bones":{"root":{"rotate":[{"time":1}]},"ghost":5}})",
         "ERROR Bone not found: ghost\ndropped"},
        {"a bad type of no frames", R"({"bones":{"arm":{"shear":5}}})",
         "ERROR Invalid timeline type for a bone: shear\ndropped"},
    };
    for (const auto& c : cases) {
        const std::array<std::string, 4> paths = keysReadFourWays(c.animation, 1.0f);
        // The first path is checked against the written text and the others against the first, so
        // a failure tells whether the rule itself changed or one path strayed from it.
        EXPECT_EQ(paths[0], c.expected) << c.what;
        EXPECT_EQ(paths[1], paths[0]) << c.what << ", without IK";
        EXPECT_EQ(paths[2], paths[0]) << c.what << ", animations before the sections";
        EXPECT_EQ(paths[3], paths[0]) << c.what << ", one animation from its document";
    }
}

// A deform timeline's keys are read alike the four ways bone keys are: keys, vertex lists
// and curves of every shape, an offset by its JSON form and values landing outside the
// attachment left out, skins, slots and attachments of every shape, the first "ffd" alone,
// and the same errors; at a scale other than 1 the values are scaled as they are read.
TEST(SkeletonJsonReader, DeformKeysOfEveryShapeReadAlikeParsedOrFromADocument) {
    // A second "ffd" section is ignored, but a skin, slot or attachment repeated inside the first
    // is read again. An unknown skin or attachment is an error even when its value is 5. An
    // unknown slot is reported through its attachment, as Attachment not found: m, and the slot
    // named nothing passes because its empty object asks for no attachment.
    const struct {
        const char* what;
        // At -0.5 the value 1 becomes -0.5, 2.5 becomes -1.25, and 3000000000 is first wrapped to
        // -1294967296 and then scaled to 647483648. The sign of zero matters too: a mesh key
        // without vertices prints the setup's -0, while a key with vertices ends up with 0 where
        // no value was given.
        float scale;
        // An offset follows the integer rule, so true is 1, while 2.0 and 3000000000 fall back to
        // 0. Values that miss the attachment are dropped one by one: offset -2 with 1, 2, 3, 4
        // puts 3 and 4 at indices 0 and 1. At offset 2147483647 nothing may land either, though
        // adding index 1 to it does not fit 32 bits.
        const char* animation;
        // 7 is the deform type, s the slot index and n the number of values, with the vertices in
        // brackets. Mesh m starts from 0, 0, 10, 0, 10, 10, so offset 4 with 1, 2, 3, 4 ends in 11
        // and 12 and drops the rest. The attachment of s0 has no values to move and prints n0.
        // Room 7 in the case of other shapes counts m four times, then a, k and the later m; four
        // of these have keys.
        const char* expected;
    } cases[] = {
        {"frames of every shape", 1.0f,
         R"({"ffd":{"default":{"s1":{"m":[5,[1,[2]],"x",null,true,{"time":1,"vertices":[1,2],"extra":{"a":[{"b":[1]}]}},
            {"time":"1","offset":false,"vertices":{"0":1}},{"time":[3],"offset":true,"vertices":[1],"time":4,"offset":3,"vertices":[9]},
            {"time":3000000000,"vertices":5},{"time":-3000000000,"offset":2.0,"vertices":[1e2]},
            {"time":5,"offset":4,"vertices":[1,2,3,4],"time":8},{"vertices":[7],"offset":1,"time":6}]}}}})",
         "room 1, duration 0x1.8p+2\n"
         "7: s1 n6 0x0p+0 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1; "
         "0x0p+0 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1; "
         "0x0p+0 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1; "
         "0x0p+0 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1; "
         "0x0p+0 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1; "
         "0x1p+0 [ 0x1p+0 0x1p+1 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1; "
         "0x0p+0 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1; "
         "0x0p+0 [ 0x0p+0 0x1p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1; "
         "-0x1.34be88p+30 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1; "
         "0x1.34be88p+30 [ 0x1.9p+6 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1; "
         "0x1.4p+2 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.6p+3 0x1.8p+3 ] c0 0x1p-1; "
         "0x1.8p+2 [ 0x0p+0 0x1.cp+2 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1;\n"},
        {"values of every shape", 1.0f,
         R"({"ffd":{"default":{"s2":{"k":[{"vertices":[1,[2,[3]],{"a":[1]},"x",null,true,3000000000,-3000000000,1e2,-0.5]},
            {"offset":-2,"vertices":[1,2,3,4]},{"offset":5,"vertices":[1,2,3]},{"offset":6,"vertices":[1]},
            {"offset":2147483647,"vertices":[1,2]},{"offset":-2147483648,"vertices":[1,2]},
            {"offset":3000000000,"vertices":[1,2]},{"offset":-3000000000,"vertices":[3]},{"offset":1,"vertices":[]},
            {"offset":2,"vertices":[1e-50,-2.5e10]}]}}}})",
         "room 1, duration 0x0p+0\n"
         "7: s2 n6 0x0p+0 [ 0x1p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0 ] c0 0x1p-1; "
         "0x0p+0 [ 0x1.8p+1 0x1p+2 0x0p+0 0x0p+0 0x0p+0 0x0p+0 ] c0 0x1p-1; "
         "0x0p+0 [ 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x1p+0 ] c0 0x1p-1; "
         "0x0p+0 [ 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0 ] c0 0x1p-1; "
         "0x0p+0 [ 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0 ] c0 0x1p-1; "
         "0x0p+0 [ 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0 ] c0 0x1p-1; "
         "0x0p+0 [ 0x1p+0 0x1p+1 0x0p+0 0x0p+0 0x0p+0 0x0p+0 ] c0 0x1p-1; "
         "0x0p+0 [ 0x1.8p+1 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0 ] c0 0x1p-1; "
         "0x0p+0 [ 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0 ] c0 0x1p-1; "
         "0x0p+0 [ 0x0p+0 0x0p+0 0x0p+0 -0x1.74876ep+34 0x0p+0 0x0p+0 ] c0 0x1p-1;\n"},
        {"curves of every shape", 1.0f,
         R"({"ffd":{"default":{"s1":{"m":[{"time":0,"curve":[0.1,0.2,0.3]},{"time":1,"curve":[0.1,0.2,0.3,0.4,0.5]},
            {"time":2,"curve":[0.1,[9],0.3,{"a":1}]},{"time":3,"curve":"Stepped"},{"time":4,"curve":5},
            {"time":5,"curve":{"0":1}},{"time":6,"curve":[1,2,-3,4]},{"time":7,"curve":"stepped","curve":[0,0,1,1]},
            {"time":8,"curve":[2,true,null,"x"]},{"time":9,"curve":[]},
            {"curve":[0.5,0.5,0.5,0.5],"vertices":[3],"time":10}]}}}})",
         "room 1, duration 0x1.4p+3\n"
         "7: s1 n6 0x0p+0 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1; "
         "0x1p+0 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1; "
         "0x1p+1 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c2 0x1.65ec58p-2; "
         "0x1.8p+1 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1; "
         "0x1p+2 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1; "
         "0x1.4p+2 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1; "
         "0x1.8p+2 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c2 0x1.2f8378p+1; "
         "0x1.cp+2 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c1 0x0p+0; "
         "0x1p+3 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c2 0x1.fadb6cp-4; "
         "0x1.2p+3 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1; "
         "0x1.4p+3 [ 0x1.8p+1 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c2 0x1.fffffap-2;\n"},
        {"skins, slots and attachments of other shapes", 1.0f,
         R"({"ffd":{"default":{"s1":{"m":{"time":1},"m":[],"m":5,"m":[{"time":2}]},"s0":[1,2],"nothing":{},
            "s0":{"a":[{"time":1,"vertices":[1,2]}]},"s2":5,"s2":{"k":[{"time":3,"vertices":[4]}]}},
            "default":7,"default":{"s1":{"m":[{"time":4}]}}}})",
         "room 7, duration 0x1p+2\n"
         "7: s1 n6 0x1p+1 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1;\n"
         "7: s0 n0 0x1p+0 [ ] c0 0x1p-1;\n"
         "7: s2 n6 0x1.8p+1 [ 0x1p+2 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0 ] c0 0x1p-1;\n"
         "7: s1 n6 0x1p+2 [ 0x0p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1;\n"},
        {"ffd first as no object", 1.0f, R"({"ffd":5,"ffd":{"default":{"s1":{"m":[{"time":1}]}}}})", "room 0, duration 0x0p+0\n"},
        {"ffd first as an array", 1.0f, R"({"ffd":[{"default":1}],"ffd":{"default":{"s1":{"m":[{"time":1}]}}}})",
         "room 0, duration 0x0p+0\n"},
        {"ffd twice among bones and events", 1.0f,
         R"({"ffd":{"default":{"s1":{"m":[{"time":1,"vertices":[1]}]}}},"bones":{"arm":{"rotate":[{"time":2}]}},
            "ffd":{"default":{"s2":{"k":[{"time":9}]}}},"events":[{"time":3,"name":"e"}],"bones":{"root":{"rotate":[]}}})",
         "room 3, duration 0x1.8p+1\n0: 0x1p+1 0x0p+0 c0 0x1p-1;\n"
         "7: s1 n6 0x1p+0 [ 0x1p+0 0x0p+0 0x1.4p+3 0x0p+0 0x1.4p+3 0x1.4p+3 ] c0 0x1p-1;\n5: 0x1.8p+1;\n"},
        {"bones after ffd", 1.0f,
         R"({"slots":{"s0":{"color":[{"time":3,"color":"ff0000ff"}]}},"ffd":{"default":{"s2":{"k":[{"time":1,"vertices":[1]}]}}},
            "bones":{"arm":{"rotate":[{"time":2}]}}})",
         "room 3, duration 0x1.8p+1\n3: 0x1.8p+1 c0 0x1p-1;\n0: 0x1p+1 0x0p+0 c0 0x1p-1;\n"
         "7: s2 n6 0x1p+0 [ 0x1p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0 ] c0 0x1p-1;\n"},
        {"scaled", -0.5f,
         R"({"ffd":{"default":{"s2":{"k":[{"vertices":[0,1,[2],2.5,3000000000,null]}]},"s1":{"m":[{"offset":4,"vertices":[0,4]},{}]}}}})",
         "room 2, duration 0x0p+0\n"
         "7: s2 n6 0x0p+0 [ -0x0p+0 -0x1p-1 -0x0p+0 -0x1.4p+0 0x1.34be88p+29 -0x0p+0 ] c0 0x1p-1;\n"
         "7: s1 n6 0x0p+0 [ 0x0p+0 0x0p+0 -0x1.4p+2 0x0p+0 -0x1.4p+2 -0x1.cp+2 ] c0 0x1p-1; "
         "0x0p+0 [ -0x0p+0 -0x0p+0 -0x1.4p+2 -0x0p+0 -0x1.4p+2 -0x1.4p+2 ] c0 0x1p-1;\n"},
        {"an unknown skin after a good one", 1.0f, R"({"ffd":{"default":{"s1":{"m":[{"time":1}]}},"ghost":{}}})",
         "ERROR Skin not found: ghost\ndropped"},
        {"an unknown skin of no object", 1.0f, R"({"ffd":{"ghost":5}})", "ERROR Skin not found: ghost\ndropped"},
        {"an unknown attachment of no frames", 1.0f, R"({"ffd":{"default":{"s1":{"ghost":5}}}})", "ERROR Attachment not found: ghost\ndropped"},
        {"an attachment of an unknown slot", 1.0f, R"({"ffd":{"default":{"ghost":{"m":[{"time":1}]}}}})", "ERROR Attachment not found: m\ndropped"},
    };
    for (const auto& c : cases) {
        const std::array<std::string, 4> paths = keysReadFourWays(c.animation, c.scale);
        // The expected texts list slot timelines first, then bones, deform and events, whatever
        // order the animation has them in. A path that added timelines as it met them would fail
        // the case with bones after ffd.
        EXPECT_EQ(paths[0], c.expected) << c.what;
        EXPECT_EQ(paths[1], paths[0]) << c.what << ", without IK";
        EXPECT_EQ(paths[2], paths[0]) << c.what << ", animations before the sections";
        EXPECT_EQ(paths[3], paths[0]) << c.what << ", one animation from its document";
    }
}

// Animations name bones and slots; with more parts than the name table first holds and a
// name given twice, each name is the first part of that name, a name that is a prefix of
// another is its own, and a name of no part drops the animation.
TEST(SkeletonJsonReader, PartsNamedByAnimationsAreTheFirstOfTheirName) {
    // The root is named b, a prefix of the forty names after it, so a lookup that compared just
    // the start of a name would find the wrong bone.
    std::string bones = R"({"name":"b"})", slots, keyed;
    const int kParts = 40;
    for (int i = 0; i < kParts; ++i) {
        const std::string n = "b" + std::to_string(i);
        bones += R"(,{"name":")" + n + R"(","parent":"b"})";
        slots += std::string(i ? "," : "") + R"({"name":"s)" + std::to_string(i) + R"(","bone":")" + n + "\"}";
        // The angle is the bone's number, which lets the check below tell from a timeline alone
        // which bone its name led to.
        keyed += std::string(i ? "," : "") + "\"" + n + R"(":{"rotate":[{"time":0,"angle":)" + std::to_string(i) + "}]}";
    }
    // The first b7 is at index 8 and this one at index 41, so a lookup that took the later one
    // would compare 40 with angle 7.
    bones += R"(,{"name":"b7","parent":"b"})";
    slots += R"(,{"name":"s7","bone":"b"})";
    // b40 is one past the last numbered bone, and both b and b4 are prefixes of it; neither may
    // stand in for it.
    const std::string text = R"({"bones":[)" + bones + R"(],"slots":[)" + slots + R"(],"animations":{
"bones":{"bones":{)" + keyed + R"(}},
"slot":{"slots":{"s7":{"color":[{"time":0,"color":"ff0000ff"}]}}},
"ghost":{"bones":{"b40":{"rotate":[{"time":0,"angle":1}]}}}}})";
    LogCapture log;
    auto data = readText(text);
    ASSERT_TRUE(data);
    // The root, the forty numbered bones and the second b7: a repeated name is kept as a bone of
    // its own, even though the animations do not reach it by name.
    ASSERT_EQ(data->bones.size(), static_cast<size_t>(kParts + 2));
    const Animation* keyedBones = data->findAnimation("bones");
    ASSERT_TRUE(keyedBones);
    ASSERT_EQ(keyedBones->timelines().size(), static_cast<size_t>(kParts));
    for (const auto& t : keyedBones->timelines()) {
        const auto& rotate = static_cast<const RotateTimeline&>(*t);
        // Bone b<i> is at index i + 1, after the root; its key's angle is i.
        EXPECT_EQ(static_cast<float>(rotate.boneIndex - 1), rotate.frameAngle(0)) << rotate.boneIndex;
    }
    const Animation* slot = data->findAnimation("slot");
    ASSERT_TRUE(slot);
    auto* color = timelineOf<ColorTimeline>(*slot, TimelineType::Color);
    ASSERT_TRUE(color);
    // No root slot stands in front, so the first s7 is at index 7; the repeated one would give 40.
    EXPECT_EQ(color->slotIndex, 7);
    EXPECT_FALSE(data->findAnimation("ghost"));
    EXPECT_EQ(log.errors(), std::vector<std::string>{"ERROR Bone not found: b40"});
}
