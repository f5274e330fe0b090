// The in-battle animation node, driven from scripts over real packaged skeletons: the
// request that changes nothing, the handler that replaces, the battle-driven clock,
// slots that stay hidden, the cube point, handlers with their arguments, no "Music"
// sound, the bounding box, and the references on the cache entry. Main test thread.
#include <gtest/gtest.h>

#include "AnimationFixture.h"
#include "OwnSkeletons.h"
#include "SkeletonCache.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/io/FileUtils.h"
#include "skeleton/CAnimationInGame.h"
#include "support/ScriptHarness.h"

using namespace testing_support;

namespace animation_test {
namespace {

// Nodes are created from Lua through runScript, kept in script globals, and read back natively
// through global<CAnimationInGame>, so that what the script was told can be compared with the
// track, slot or cache entry behind it. Time moves in two ways: frames(n) ticks nodes that are in
// the running scene, while update(dt) advances a node by hand. A node with neither a parent nor a
// retain() goes with the next frame, so tests that leave one like that run no frames. An empty
// string from runScript means that the script and its asserts succeeded.
class CAnimationInGameTest : public AnimationTest {
protected:
    // Null when track 0 is empty, so a caller that reads ->time directly needs an animation that
    // still plays at that moment. The global must hold a CAnimationInGame, because global<T> casts
    // from void* without checking the type.
    static const skeleton::TrackEntry* track0(const char* global) {
        return AnimationTest::global<CAnimationInGame>(global)->getSkeletonNode()->getCurrent(0);
    }
    // The lookup result is dereferenced unchecked, so the slot has to exist in the skeleton. For
    // the made-up name no_such_slot the tests look at getHiddenSlots() instead.
    static float alphaOf(const char* global, const char* slot) {
        return AnimationTest::global<CAnimationInGame>(global)->getSkeletonNode()->findSlot(slot)->a;
    }
};

TEST_F(CAnimationInGameTest, ARequestForWhatPlaysChangesNothing) {
    packExport("hero");
    ASSERT_EQ("", runScript(R"(
        g = valdor.CAnimationInGame:create("hero.ske", 0)
        scene:addChild(g)
        local ok, name = g:playAnimation("run")  -- loop absent: true, track 0
        assert(ok == true and name == "run")
    )"));
    // Kept to show that the next request leaves the same entry in place. The time check matters as
    // well: a replacement could land at the same address, but it would start at 0 and not at 10/64
    // s.
    const skeleton::TrackEntry* first = track0("g");
    ASSERT_NE(nullptr, first);
    frames(10);
    ASSERT_EQ("", runScript("assert(g:playAnimation('run', true) == true)"));
    EXPECT_EQ(first, track0("g"));
    EXPECT_EQ(10 * kFrame, track0("g")->time);
    ASSERT_EQ("", runScript("assert(g:playAnimation('run', false) == true)"));  // restarts as a one-shot
    ASSERT_NE(nullptr, track0("g"));
    EXPECT_FALSE(track0("g")->loop);
    EXPECT_EQ(0.0f, track0("g")->time);

    // The handler form replaces the handler even when the animation keeps running.
    ASSERT_EQ("", runScript(R"(
        done = {}
        g:playAnimation("shoot", function(...) done[#done + 1] = {"first", ...} end)
    )"));
    // The second request comes at 5/64 s, about 0.08 s, while "shoot" (0.4 s) still plays. The 30
    // frames after it bring the clock to 35/64 s, about 0.55 s, so one completion is due and must
    // reach the second handler alone.
    const skeleton::TrackEntry* shoot = track0("g");
    frames(5);
    ASSERT_EQ("", runScript(R"(
        local ok, name = g:playAnimation("shoot", function(...) done[#done + 1] = {"second", ...} end)
        assert(ok == true and name == "shoot")
    )"));
    EXPECT_EQ(shoot, track0("g"));
    frames(30);
    EXPECT_EQ("", runScript(R"(
        assert(#done == 1, #done)
        local d = done[1]
        assert(#d == 4 and d[1] == "second" and d[2] == 0 and d[3] == 1 and d[4] == "shoot")
    )"));
    // "run" to "shoot" recorded a crossfade; the name before it is the last one played.
    CAnimationInGame* g = global<CAnimationInGame>("g");
    const skeleton::SkeletonData& data = g->getSkeletonNode()->getSkeletonData();
    // Mix times have a direction: 0.2 s is stored for "run" to "shoot", while the way back has no
    // entry and reads 0.
    EXPECT_FLOAT_EQ(0.2f, g->getSkeletonNode()->getState()->data().getMix(data.findAnimation("run"),
                                                                           data.findAnimation("shoot")));
    EXPECT_EQ(0.0f, g->getSkeletonNode()->getState()->data().getMix(data.findAnimation("shoot"),
                                                                     data.findAnimation("run")));
    // An unknown name clears the tracks and is still remembered.
    EXPECT_EQ("", runScript(R"(
        local ok, name = g:playAnimation("nope", true, 1)
        assert(ok == false and name == "nope")
        local has, n = g:isAnimationExist("walk")
        assert(has == true and n == "walk" and g:isAnimationExist("nope") == false)
    )"));
    EXPECT_EQ(nullptr, track0("g"));
    // The last name is that of the last request, even a refused one, so it does not tell what is
    // playing.
    EXPECT_EQ("nope", g->getLastAnimationName());
}

// Track 0 stays empty here, so a request that repeats what track 1 plays finds no match and starts
// over.
TEST_F(CAnimationInGameTest, OtherTracksAndTheTrackZeroTest) {
    packExport("hero");
    ASSERT_EQ("", runScript(R"(
        g = valdor.CAnimationInGame:createUnAutoUpdate("hero.ske", 0)
        assert(g:playAnimation("idle", true, 1) == true)
    )"));
    skeleton::AnimationState* state = global<CAnimationInGame>("g")->getSkeletonNode()->getState();
    const skeleton::TrackEntry* idle = state->getCurrent(1);
    ASSERT_NE(nullptr, idle);
    // Only track 0 is looked at, so the same request on track 1 restarts it.
    ASSERT_EQ("", runScript("g:update(0.25) assert(g:playAnimation('idle', true, 1) == true)"));
    ASSERT_NE(nullptr, state->getCurrent(1));
    // The old entry had reached 0.25 s, so a clock at 0 shows the restart.
    EXPECT_EQ(0.0f, state->getCurrent(1)->time);
}

// Three nodes play the same one-shot and differ only in what drives them. The parentless one is
// retained, or it would not survive the first frame.
TEST_F(CAnimationInGameTest, TheBattleLogicOwnsTheClockOfUnAutoUpdatedNodes) {
    packExport("hero");
    ASSERT_EQ("", runScript(R"(
        frozen = valdor.CAnimationInGame:createUnAutoUpdate("hero.ske", 0)
        ticking = valdor.CAnimationInGame:create("hero.ske", 0)
        loose = valdor.CAnimationInGame:create("hero.ske", 0)  -- not in the scene
        loose:retain()
        for _, n in ipairs({frozen, ticking, loose}) do n:playAnimation("death", false) end
        scene:addChild(frozen) scene:addChild(ticking)
    )"));
    // 64 frames of 1/64 s make exactly 1 s. Were the skeleton child ticked on its own besides its
    // parent, "ticking" would read 2.
    frames(64);
    EXPECT_EQ(0.0f, track0("frozen")->time);
    EXPECT_EQ(1.0f, track0("ticking")->time);  // once per frame: the child does not tick too
    EXPECT_EQ(0.0f, track0("loose")->time);
    ASSERT_EQ("", runScript("frozen:update(0.5) frozen:update(0.5)"));
    EXPECT_EQ(1.0f, track0("frozen")->time);
    // The retain() keeps the node alive without a parent, so its global can still be read after
    // the next frames. The matching release() waits until the scene owns the node again.
    ASSERT_EQ("", runScript("ticking:retain() ticking:removeFromParent()"));
    frames(8);
    EXPECT_EQ(1.0f, track0("ticking")->time);  // left the scene: stopped
    ASSERT_EQ("", runScript("scene:addChild(ticking) ticking:release() loose:release()"));
    frames(8);
    // The clock resumes where it stopped: 1 s from before the removal plus 8/64 = 0.125 s after
    // the return.
    EXPECT_EQ(1.125f, track0("ticking")->time);
}

// SetSlotVisible(name, false) records the name, so the slot is hidden again after a colour key
// raises its alpha. SetVagueSlotVisible changes the matching slots once and records nothing, so a
// later key can bring them back.
TEST_F(CAnimationInGameTest, HiddenSlotsStayHiddenThroughColourKeys) {
    packExport("hero");
    // "taunt" keys the colour of front_foot and rear_foot at 0.5 s and 1.5 s.
    ASSERT_EQ("", runScript(R"(
        h = valdor.CAnimationInGame:createUnAutoUpdate("hero.ske", 0)
        h:playAnimation("taunt", false)
        h:SetSlotVisible("front_foot", false)
        h:SetSlotVisible("no_such_slot")           -- visible absent: false
        h:SetSlotVisible("front_foot", false)      -- listed once
        h:SetVagueSlotVisible("rear_foot", false)  -- hidden once, not kept hidden
        h:SetVagueSlotVisible("front_", false)
    )"));
    CAnimationInGame* h = global<CAnimationInGame>("h");
    // A name is recorded even if the skeleton has no such slot, and a repeat is not added. The
    // vague calls leave no trace in the list.
    EXPECT_EQ((std::vector<std::string>{"front_foot", "no_such_slot"}), h->getHiddenSlots());
    for (const char* slot : {"front_foot", "rear_foot", "front_thigh", "front_fist"}) EXPECT_EQ(0.0f, alphaOf("h", slot)) << slot;
    EXPECT_EQ(1.0f, alphaOf("h", "torso"));
    // Moving to 1.0 s passes the colour key at 0.5 s, which writes alpha 1 to both feet.
    ASSERT_EQ("", runScript("h:update(1.0)"));
    EXPECT_EQ(0.0f, alphaOf("h", "front_foot"));  // the key set 1, the node hid it again
    EXPECT_EQ(1.0f, alphaOf("h", "rear_foot"));   // the key showed it again
    EXPECT_EQ(0.0f, alphaOf("h", "front_thigh"));  // no key touches it
    // Showing the slot restores its alpha at once, without an update. The 0.5 s step that follows
    // reaches the key at 1.5 s, and by then nothing hides the slot again.
    ASSERT_EQ("", runScript("h:SetSlotVisible('front_foot', true)"));
    EXPECT_EQ(1.0f, alphaOf("h", "front_foot"));
    EXPECT_EQ(std::vector<std::string>{"no_such_slot"}, h->getHiddenSlots());
    ASSERT_EQ("", runScript("h:update(0.5)"));
    EXPECT_EQ(1.0f, alphaOf("h", "front_foot"));
    // Only exactly 1 takes a name off the list; other values leave the list alone.
    h->SetSlotVisible("no_such_slot", 2);
    // A null name is ignored and adds nothing to the list.
    h->SetSlotVisible(nullptr, 0);
    EXPECT_EQ(std::vector<std::string>{"no_such_slot"}, h->getHiddenSlots());
    ASSERT_EQ("", runScript("h:SetVagueSlotVisible(nil, false) h:SetVagueSlotVisible('front_', true)"));
    // No colour key touches this slot, so its alpha of 1 comes from the call itself.
    EXPECT_EQ(1.0f, alphaOf("h", "front_thigh"));
}

// The expected values fit root.x + cube.x = 13 with scaleX 2, and a y sum of 24 with scaleY 1: at
// 0.6 s, (13 + 2 + 5) * 2 = 40 and 24 - 2 + 7 = 29. The node with nothing playing answers (20,
// 20), which is not the formula with zero offsets, as that would give (26, 24).
TEST_F(CAnimationInGameTest, CubePointFromSetupDataAndNearestKeys) {
    packOwn("cube.ske", kCubeJson);
    // x = (root.x + cube.x + rootDX + cubeDX) * root.scaleX, likewise y with scaleY.
    EXPECT_EQ("", runScript(R"(
        local still = valdor.CAnimationInGame:createUnAutoUpdate("cube.ske", 0)
        assert(still:GetCubePointX() == 20 and still:GetCubePointY() == 20)
        local cases = {
          {0.6, 40, 29},   -- cube key at 1 (5, 7), root key at 0 (2, -2)
          {0.5, 32, 23},   -- a tie keeps the earlier key: cube (1, 1)
          {2.4, 136, 81},  -- the clock does not wrap: cube (5, 7), root (50, 50)
        }
        for _, c in ipairs(cases) do
          local n = valdor.CAnimationInGame:createUnAutoUpdate("cube.ske", 0)
          n:playAnimation("move", true)
          n:update(c[1])
          assert(n:GetCubePointX() == c[2] and n:GetCubePointY() == c[3],
                 c[1] .. ": " .. n:GetCubePointX() .. "," .. n:GetCubePointY())
        end
    )"));
}

TEST_F(CAnimationInGameTest, HandlersGetTheirArgumentsAndMusicStaysSilent) {
    packExport("hero");
    packOwn("voice.ske", kVoiceJson);
    // The file exists, so finding it uncached at the end means that the node did not load it, not
    // that there was nothing to load.
    writeEffect("sound/monsters/battle.wav");
    ASSERT_EQ("", runScript(R"(
        events, heard = {}, {}
        local e = valdor.CAnimationInGame:create("hero.ske", 0)
        e:setEventListener(function(...) events[#events + 1] = {...} end)
        e:playAnimation("taunt", false)
        local v = valdor.CAnimationInGame:create("voice.ske", 0)
        v:setEventListener(function(track, ev) heard[#heard + 1] = ev.data.name .. ":" .. ev.stringValue end)
        v:playAnimation("battle", false)
        scene:addChild(e) scene:addChild(v)
    )"));
    // 72/64 = 1.125 s passes the "cue" event at 1 s. Its key has values of its own (7, 8,
    // "animate") beside the event's defaults under data (5, 6.5, "setup"), and the handler must
    // see both sets.
    frames(72);
    EXPECT_EQ("", runScript(R"(
        assert(#events == 2 and #events[2] == 2 and events[2][1] == 0)
        local p = events[2][2]
        assert(p.name == nil and p.intValue == 7 and p.floatValue == 8 and p.stringValue == "animate")
        assert(p.data.name == "cue" and p.data.intValue == 5 and p.data.floatValue == 6.5)
        assert(p.data.stringValue == "setup")
        assert(#heard == 1 and heard[1] == "Music:battle.wav", heard[1])
    )"));
    std::string path = engine::FileUtils::getInstance()->fullPathForFilename("sound/monsters/battle.wav");
    EXPECT_FALSE(engine::SimpleAudioEngine::getInstance()->isEffectCached(path.c_str()));
}

TEST_F(CAnimationInGameTest, BoundingBoxAndBonePositions) {
    packExport("hero");
    ASSERT_EQ("", runScript("b = valdor.CAnimationInGame:create('hero.ske', 0)"));
    CAnimationInGame* b = global<CAnimationInGame>("b");
    skeleton::Bounds bounds = b->getSkeletonNode()->getSkeleton()->getBounds();
    // With empty bounds the comparisons below would say nothing about the box.
    ASSERT_FALSE(bounds.empty);
    engine::Rect box = b->getBoundingBox();
    EXPECT_FLOAT_EQ(bounds.minX, box.x);
    EXPECT_FLOAT_EQ(bounds.minY, box.y);
    EXPECT_FLOAT_EQ(bounds.width(), box.width);
    EXPECT_FLOAT_EQ(bounds.height(), box.height);
    EXPECT_GT(box.height, 100.0f);
    EXPECT_EQ("", runScript(R"(
        assert(b:GetBoneWorldPosX("hip") == 0 and b:GetBoneWorldPosY("hip") == 120)
        assert(b:GetBoneWorldPosX("nobody") == 0)
    )"));
}

TEST_F(CAnimationInGameTest, TheCacheReferenceCarriesBattleNodes) {
    const std::string name = packExport("hero");
    LogCapture log;
    ASSERT_EQ("", runScript(R"(
        local r = {valdor.CAnimationInGame:create("absent.ske", 0)}
        assert(r[1] == nil and r[2] == "absent.ske")
        assert(valdor.CAnimationInGame:createUnAutoUpdate("absent.ske", 0) == nil)
        a = valdor.CAnimationInGame:create("hero.ske", 0)
        b = valdor.CAnimationInGame:createUnAutoUpdate("hero.ske", 0)
        scene:addChild(a) scene:addChild(b)
    )"));
    // A failed create shows in the nil result without this message, which CAnimation does log in
    // the same case.
    EXPECT_FALSE(log.contains("pSkeletonData null!"));
    SkeData* entry = SkeletonCache::getInstance()->findSkeData(name);
    ASSERT_NE(nullptr, entry);
    EXPECT_TRUE(entry->heldByCache);
    EXPECT_EQ(3, entry->getReferenceCount());  // the cache's and one per battle node
    ASSERT_EQ("", runScript("c = valdor.CAnimation:create('hero.ske') scene:addChild(c)"));
    EXPECT_EQ(4, entry->getReferenceCount());
    ASSERT_EQ("", runScript("a:removeFromParent() b:removeFromParent() a, b = nil, nil"));
    // Both nodes were created since the last frame, so they outlive removeFromParent() until this
    // one. Of the 4 references, the cache's own and that of "c" remain.
    frames(1);
    EXPECT_EQ(2, entry->getReferenceCount());  // battle nodes give theirs back when they go
}

}  // namespace
}  // namespace animation_test
