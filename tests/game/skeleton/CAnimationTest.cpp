// The animation node of scenes outside battle, driven from scripts over real packaged
// skeletons: the create and play overloads, completion and event handlers with their
// arguments, "Music" sounds, bone positions, time scale and Z order, and the counted
// cache entry. Main test thread.
#include <gtest/gtest.h>

#include "AnimationFixture.h"
#include "OwnSkeletons.h"
#include "SkeletonCache.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/io/FileUtils.h"
#include "engine/io/TextureCache.h"
#include "skeleton/CAnimation.h"
#include "skeleton/CAnimationInGame.h"
#include "support/ScriptHarness.h"
#include "support/SkeletonExports.h"

using namespace testing_support;

namespace animation_test {
namespace {

// Scripts create and play the nodes and record handler calls in Lua tables, and the tests compare
// those records with the native track entries, the log, the audio engine and the skeleton cache.
// The order of calls matters: playAnimation() drops the completion handler set before it, so a
// handler has to be passed to that call or set after it. An event listener may be set after
// create() has started the animation and still gets the events at time 0, since these are raised
// by the first tick. A node that nobody adds to the scene or retains goes with the next frame.
class CAnimationTest : public AnimationTest {};

// The type of the third argument picks the overload: a boolean, or nothing after an animation
// name, plays the animation, while the number 1 falls back to the file-only form and "walk" is
// ignored. The results are the node followed by the arguments which that overload used, and a
// failed load puts nil in the node's place.
TEST_F(CAnimationTest, CreateOverloadsPlayOrShowTheSetupPose) {
    packExport("hero");
    LogCapture log;
    ASSERT_EQ("", runScript(R"(
        local r = {valdor.CAnimation:create("hero.ske")}
        assert(#r == 2 and tolua.type(r[1]) == "CAnimation" and r[2] == "hero.ske")
        still = r[1]
        r = {valdor.CAnimation:create("hero.ske", "walk", false)}
        assert(#r == 3 and r[2] == "hero.ske" and r[3] == "walk")
        once = r[1]
        looping = valdor.CAnimation:create("hero.ske", "walk")  -- loop absent: true
        r = {valdor.CAnimation:create("hero.ske", "walk", 1)}   -- not a boolean: first overload
        assert(#r == 2 and r[2] == "hero.ske")
        first = r[1]
        unknown = valdor.CAnimation:create("hero.ske", "nope", true)
        assert(unknown ~= nil)
        r = {valdor.CAnimation:create("absent.ske", "walk", true)}
        assert(r[1] == nil and r[2] == "absent.ske" and r[3] == "walk")
        for _, n in ipairs({still, once, looping, first, unknown}) do scene:addChild(n) end
    )"));
    EXPECT_TRUE(log.contains("pSkeletonData null!"));
    // An unknown animation does not make create() fail. It gives a usable node with an empty track
    // 0, just like a node created without an animation name.
    for (const char* name : {"still", "first", "unknown"})
        EXPECT_EQ(nullptr, global<CAnimation>(name)->getSkeletonNode()->getCurrent(0)) << name;
    const skeleton::TrackEntry* once = global<CAnimation>("once")->getSkeletonNode()->getCurrent(0);
    // Stops the test here when nothing plays, because the lines below dereference the entry.
    ASSERT_NE(nullptr, once);
    EXPECT_EQ("walk", once->animation().name());
    EXPECT_FALSE(once->loop);
    ASSERT_NE(nullptr, global<CAnimation>("looping")->getSkeletonNode()->getCurrent(0));
    EXPECT_TRUE(global<CAnimation>("looping")->getSkeletonNode()->getCurrent(0)->loop);
    // Bones stand in the setup pose before the first frame.
    EXPECT_EQ(0, global<CAnimation>("still")->GetBoneWorldPosX("hip"));
    EXPECT_NE(0, global<CAnimation>("still")->GetBoneWorldPosY("hip"));
}

// "before" and "after" differ only in whether the listener is set ahead of playAnimation() or
// behind it, which decides if it is ever called. The handler passed with the unknown "nope" shares
// the list of "once", so a call made for the refused request would show there as an extra entry.
TEST_F(CAnimationTest, CompletionHandlersOfLoopsAndOneShots) {
    packExport("hero");
    ASSERT_EQ("", runScript(R"(
        calls = {before = {}, after = {}, once = {}, fast = {}}
        local function recorder(list) return function(...) list[#list + 1] = {...} end end
        before = valdor.CAnimation:create("hero.ske")
        before:setCompleteListener(recorder(calls.before))
        assert(before:playAnimation("run", true) == true)       -- clears the listener
        after = valdor.CAnimation:create("hero.ske")
        after:playAnimation("run", true)
        after:setCompleteListener(recorder(calls.after))
        once = valdor.CAnimation:create("hero.ske")
        local ok, name = once:playAnimation("shoot", recorder(calls.once))
        assert(ok == true and name == "shoot")
        fast = valdor.CAnimation:create("hero.ske")
        fast:setTimeScale(2)
        fast:playAnimation("shoot", recorder(calls.fast))
        ok, name = valdor.CAnimation:create("hero.ske"):playAnimation("nope", recorder(calls.once))
        assert(ok == false and name == "nope")
        for _, n in ipairs({before, after, once, fast}) do scene:addChild(n) end
    )"));
    // At time scale 2 these 0.25 s count as 0.5 s for "fast", which is past the 0.4 s of "shoot",
    // while "once" stands at 0.25 s.
    frames(16);  // 0.25 s: shoot (0.4 s) is done only at double speed
    EXPECT_EQ("", runScript("assert(#calls.fast == 1 and #calls.once == 0)"));
    // "run" completes at 0.8 s and 1.6 s and would next do so at 2.4 s, so "after" has two calls.
    // The second argument counts the loops from 1, and a one-shot reports 1.
    frames(112);  // 2 s in all: run (0.8 s) has looped twice
    EXPECT_EQ("", runScript(R"(
        assert(#calls.before == 0, #calls.before)
        assert(#calls.after == 2, #calls.after)
        for i, c in ipairs(calls.after) do assert(#c == 2 and c[1] == 0 and c[2] == i) end
        assert(#calls.once == 1 and #calls.once[1] == 2 and calls.once[1][1] == 0 and calls.once[1][2] == 1)
    )"));
    // The one-shot has ended; the loops play on.
    EXPECT_EQ(nullptr, global<CAnimation>("once")->getSkeletonNode()->getCurrent(0));
    // Losing the listener did not stop the animation: this node was never called back, yet it
    // still loops.
    EXPECT_NE(nullptr, global<CAnimation>("before")->getSkeletonNode()->getCurrent(0));
    // An unknown animation leaves the setup pose and nothing playing.
    EXPECT_EQ("", runScript("assert(after:playAnimation('nope', true) == false)"));
    // "after" was looping "run" until the refused request, so a failed playAnimation() also stops
    // what was playing.
    EXPECT_EQ(nullptr, global<CAnimation>("after")->getSkeletonNode()->getCurrent(0));
}

// The "cue" key overrides its event's values, so the payload and its data table differ (7 against
// 5, 8 against 6.5). The "pop" key brings only a string, so its numbers equal the event's 1 and
// 2.5.
TEST_F(CAnimationTest, EventHandlerGetsTrackAndPayload) {
    packExport("hero");
    ASSERT_EQ("", runScript(R"(
        events = {}
        node = valdor.CAnimation:create("hero.ske", "taunt", false)
        node:setEventListener(function(...) events[#events + 1] = {...} end)
        scene:addChild(node)
    )"));
    frames(72);  // 1.125 s: pop at 0 and cue at 1
    EXPECT_EQ("", runScript(R"(
        assert(#events == 2, #events)
        local pop, cue = events[1], events[2]
        assert(#pop == 2 and pop[1] == 0 and cue[1] == 0)
        local e = cue[2]
        assert(e.name == nil)
        assert(e.intValue == 7 and e.floatValue == 8 and e.stringValue == "animate")
        assert(e.data.name == "cue" and e.data.intValue == 5 and e.data.floatValue == 6.5)
        assert(e.data.stringValue == "setup")
        -- A key without its own numbers carries its event's.
        e = pop[2]
        assert(e.data.name == "pop" and e.stringValue == "pop.wav" and e.data.stringValue == "")
        assert(e.data.intValue == 1 and e.data.floatValue == 2.5 and e.intValue == 1 and e.floatValue == 2.5)
    )"));
}

// The node plays these sounds itself, so the first half works without an event listener. The
// second half checks that setting a listener takes no event away from the script.
TEST_F(CAnimationTest, MusicEventsPlayMonsterSounds) {
    // "sing" also names missing.wav, which is not written here, so that request ends in the log
    // message checked below.
    for (const char* effect : {"roar.wav", "hit.wav", "quiet.wav"}) writeEffect(std::string("sound/monsters/") + effect);
    packOwn("voice.ske", kVoiceJson);
    LogCapture log;
    ASSERT_EQ("", runScript(R"(
        silent = valdor.CAnimation:create("voice.ske", "sing", false)   -- no event listener
        scene:addChild(silent)
    )"));
    frames(32);  // 0.5 s: every event of "sing"
    // A file that cannot be resolved gives an empty path and counts as not cached. Finding an
    // effect in the engine's cache stands in for hearing it.
    auto cached = [](const std::string& effect) {
        std::string path = engine::FileUtils::getInstance()->fullPathForFilename("sound/monsters/" + effect);
        return !path.empty() && engine::SimpleAudioEngine::getInstance()->isEffectCached(path.c_str());
    };
    EXPECT_TRUE(cached("roar.wav"));
    // This effect belongs to the event "MusicHit", so the event's name need not be exactly "Music"
    // to make a sound.
    EXPECT_TRUE(cached("hit.wav"));
    EXPECT_FALSE(cached("quiet.wav"));  // "music" is not "Music"
    EXPECT_TRUE(log.contains("ERROR:Audio path=sound/monsters/missing.wav file not exist!"));
    // The "music" event is left alone altogether: its file is neither loaded nor reported.
    EXPECT_FALSE(log.contains("quiet.wav"));

    // With a listener, every event still reaches the script, sounds or not.
    ASSERT_EQ("", runScript(R"(
        heard = {}
        local n = valdor.CAnimation:create("voice.ske", "sing", false)
        n:setEventListener(function(track, e) heard[#heard + 1] = e.data.name .. ":" .. e.stringValue end)
        scene:addChild(n)
    )"));
    // The handler receives all four events in the order of their keys, including the one whose
    // file is missing.
    frames(32);
    EXPECT_EQ("", runScript(R"(
        assert(table.concat(heard, ",") == "Music:roar.wav,MusicHit:hit.wav,music:quiet.wav,Music:missing.wav",
               table.concat(heard, ","))
    )"));
}

// Truncation shows only below zero: a coordinate of -3.5 reads -3, where rounding down would give
// -4. "tip" and "back" put the negative value on y and on x in turn, so both getters are covered.
// An unknown or absent bone name reads 0, the same as a bone at the origin.
TEST_F(CAnimationTest, BonePositionsTruncateTowardZero) {
    packOwn("voice.ske", kVoiceJson);
    EXPECT_EQ("", runScript(R"(
        local n = valdor.CAnimation:create("voice.ske")
        local cases = {{"tip", 12, -3}, {"back", -3, 12}, {"root", 0, 0}, {"nobody", 0, 0}}
        for _, c in ipairs(cases) do
          assert(n:GetBoneWorldPosX(c[1]) == c[2], c[1] .. " x " .. n:GetBoneWorldPosX(c[1]))
          assert(n:GetBoneWorldPosY(c[1]) == c[3], c[1] .. " y " .. n:GetBoneWorldPosY(c[1]))
        end
        assert(n:GetBoneWorldPosX() == 0)
    )"));
}

// A refused skin name returns false and keeps the skin set before it, so "green" must still have
// its torso after asking for "purple".
TEST_F(CAnimationTest, SkinsDressTheSkeletonAndUnknownNamesAreRefused) {
    packExport("goblin");
    LogCapture log;
    ASSERT_EQ("", runScript(R"(
        plain = valdor.CAnimation:create("goblin.ske", "walk", true)
        green = valdor.CAnimation:create("goblin.ske", "walk", true)
        battle = valdor.CAnimationInGame:create("goblin.ske", 0)
        assert(green:setSkin("green") == true)
        assert(battle:setSkin("red") == true)
        assert(green:setSkin("purple") == false)  -- refused: the green skin stays
        for _, n in ipairs({plain, green, battle}) do scene:addChild(n) end
    )"));
    EXPECT_TRUE(log.contains("setSkin: the skeleton has no skin 'purple', kept"));
    // The default skin holds only the right arm; the torso comes with a named skin.
    struct Case {
        const char* node;
        // Points into a node that the scene owns, and no frame runs before the checks. The type
        // given to global<T> in each row must be the node's real class, because the cast goes
        // through void* and is not checked.
        const skeleton::Skeleton* body;
        bool dressed;
    } cases[] = {{"plain", global<CAnimation>("plain")->getSkeletonNode()->getSkeleton(), false},
                 {"green", global<CAnimation>("green")->getSkeletonNode()->getSkeleton(), true},
                 {"battle", global<CAnimationInGame>("battle")->getSkeletonNode()->getSkeleton(), true}};
    for (const Case& c : cases) {
        // The torso tells whether a named skin was applied. The right arm must be there in all
        // three rows, so adding a named skin does not take away what the default skin holds.
        EXPECT_EQ(c.dressed, c.body->findSlot("torso")->attachment() != nullptr) << c.node;
        EXPECT_NE(nullptr, c.body->findSlot("right_arm")->attachment()) << c.node;
    }
}

TEST_F(CAnimationTest, GlobalZOrderIsTruncated) {
    packExport("hero");
    ASSERT_EQ("", runScript("z = valdor.CAnimation:create('hero.ske') z:SetGlobalZOrder(3.7)"));
    EXPECT_EQ(3.0f, global<CAnimation>("z")->getSkeletonNode()->getGlobalZOrder());
    ASSERT_EQ("", runScript("z:SetGlobalZOrder(-2.9)"));
    EXPECT_EQ(-2.0f, global<CAnimation>("z")->getSkeletonNode()->getGlobalZOrder());
}

// Follows the count from 3 to 0. Without battle nodes the cache holds no reference of its own, so
// the entry and its texture must go with the last node that uses them.
TEST_F(CAnimationTest, NodesOfOneSkeletonShareOneCountedEntry) {
    const std::string name = packExport("hero");
    SkeletonCache* cache = SkeletonCache::getInstance();
    ASSERT_EQ("", runScript(R"(
        a = valdor.CAnimation:create("hero.ske", "walk", true)
        b = valdor.CAnimation:create("hero.ske")
        scene:addChild(a) scene:addChild(b)
        valdor.CAnimation:create("hero.ske")  -- nobody keeps this one
    )"));
    SkeData* entry = cache->findSkeData(name);
    ASSERT_NE(nullptr, entry);
    // One reference per node: "a", "b" and the third, which has no owner but lives until the next
    // frame.
    EXPECT_EQ(3, entry->getReferenceCount());
    EXPECT_FALSE(entry->heldByCache);
    frames(1);  // the pool lets the third go
    EXPECT_EQ(2, entry->getReferenceCount());
    ASSERT_EQ("", runScript("a:removeFromParent() a = nil"));
    frames(1);
    // The lookup must still give the same entry, so removing one node neither dropped nor reloaded
    // the data that "b" uses.
    ASSERT_EQ(entry, cache->findSkeData(name));
    EXPECT_EQ(1, entry->getReferenceCount());
    ASSERT_FALSE(entry->textureKeys.empty());
    // Copied as a string because the entry is gone by the time the texture is looked up again.
    const std::string texture = entry->textureKeys[0];
    EXPECT_NE(nullptr, engine::TextureCache::getInstance()->getTextureForKey(texture));
    frames(8);  // the other node plays on over the same data
    ASSERT_EQ("", runScript("b:removeFromParent() b = nil"));
    frames(1);
    // Looked up by name, since the old entry pointer must not be used after the last node has
    // gone.
    EXPECT_EQ(nullptr, cache->findSkeData(name));
    EXPECT_EQ(nullptr, engine::TextureCache::getInstance()->getTextureForKey(texture));
}

// The handler is called from within the node's own update and removes the node from the scene, its
// only lasting owner. The node and its track state therefore have to stay valid until that update
// returns.
TEST_F(CAnimationTest, AHandlerMayDropItsNodeMidFrame) {
    packExport("hero");
    ASSERT_EQ("", runScript(R"(
        ended = 0
        local n = valdor.CAnimation:create("hero.ske")
        scene:addChild(n)
        n:playAnimation("shoot", function() ended = ended + 1 n:removeFromParent() end)
    )"));
    // "shoot" ends at 0.4 s, in the 26th frame. The other 14 frames run after the removal, and the
    // handler must not be called again in them.
    frames(40);
    EXPECT_EQ("", runScript("assert(ended == 1)"));
    EXPECT_EQ(nullptr, SkeletonCache::getInstance()->findSkeData("hero.ske"));
}

// The table has weak keys, so a handler stays in it only while something else refers to it, and
// after a full collection its size is the number of handlers still held. Seven are made: "keeper"
// replaces three of its five and "gone" holds two, which leaves 4.
TEST_F(CAnimationTest, ReplacedAndLeftHandlersAreLetGo) {
    packExport("hero");
    ASSERT_EQ("", runScript(R"(
        weak = setmetatable({}, {__mode = "k"})
        local function handler() local f = function() end weak[f] = true return f end
        keeper = valdor.CAnimation:create("hero.ske")
        scene:addChild(keeper)
        keeper:setCompleteListener(handler())
        keeper:playAnimation("run", true)               -- drops the completion handler
        keeper:setEventListener(handler())
        keeper:setEventListener(handler())              -- drops the first
        keeper:playAnimation("shoot", handler())
        keeper:playAnimation("shoot", handler())        -- drops the one before
        local gone = valdor.CAnimation:create("hero.ske")
        gone:setEventListener(handler())
        gone:playAnimation("run", handler())
        collectgarbage() collectgarbage()
        local n = 0 for _ in pairs(weak) do n = n + 1 end
        assert(n == 4, n)  -- the two of each node
    )"));
    // "keeper" has played "shoot" for just 1/64 s of its 0.4 s, so its completion handler is still
    // waiting and counts among the two left.
    frames(1);  // "gone" is released with the frame
    EXPECT_EQ("", runScript(R"(
        collectgarbage() collectgarbage()
        local n = 0 for _ in pairs(weak) do n = n + 1 end
        assert(n == 2, n)  -- what keeper holds now
    )"));
}

TEST_F(CAnimationTest, TheEditorsExamplePlaysThroughTheNode) {
    // Has to come before the packing, which needs the editor's folder to be present.
    SKIP_WITHOUT_EDITOR_EXPORTS();
    packEditorExport("spineboy");
    ASSERT_EQ("", runScript(R"(
        steps, loops = 0, 0
        local n = valdor.CAnimation:create("spineboy.ske", "run", true)
        n:setEventListener(function(track, e) if e.data.name == "footstep" then steps = steps + 1 end end)
        n:setCompleteListener(function() loops = loops + 1 end)
        scene:addChild(n)
    )"));
    frames(64);  // 1 s: footsteps at 0, 0.4 and 0.8 of the first loop and 0 of the second
    EXPECT_EQ("", runScript("assert(steps == 3 and loops == 1, steps .. ' ' .. loops)"));
}

}  // namespace
}  // namespace animation_test
