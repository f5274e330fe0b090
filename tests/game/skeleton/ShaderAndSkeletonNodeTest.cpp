// The engine's shader programs (source files through the search paths, the cache by
// name, one shared state per program with float uniforms) as both animation nodes use
// them from scripts, and the engine's skeleton animation node on its own: its own
// update, time scale, listeners and bounding box. Main test thread.
#include <gtest/gtest.h>

#include "AnimationFixture.h"
#include "SkeletonCache.h"
#include "engine/base/Director.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SkeletonAnimation.h"
#include "skeleton/CAnimation.h"
#include "skeleton/CAnimationInGame.h"
#include "support/ScriptHarness.h"

using namespace testing_support;

namespace animation_test {
namespace {

// Writes shader sources into the test's assets and follows them from file to program, to the cache
// and to the state that the animation nodes share. The second test sets shaders from scripts on
// two kinds of node and compares the resulting state pointers, so one uniform set through one node
// must be seen through the others. The last test leaves shaders aside and drives a skeleton node
// frame by frame, in and out of a scene. Log lines are checked along with return values, since a
// missing shader file is reported there.
class ShaderProgramTest : public AnimationTest {
protected:
    void writeShader(const std::string& file, const std::string& source) {
        writeFile(assets_ / ("res/shaders/" + file), source);
    }
    void writeShaders(const std::string& name, const std::string& vertex, const std::string& fragment) {
        writeShader(name + ".vsh", vertex);
        writeShader(name + ".fsh", fragment);
    }
};

TEST_F(ShaderProgramTest, ProgramsNeedBothNonEmptySources) {
    writeShaders("ok", "void main() {}", "void main() { gl_FragColor = vec4(1.0); }");
    writeShader("novert.fsh", "void main() {}");  // no vertex shader at all
    writeShaders("emptyf", "void main() {}", "");
    engine::GLProgram* program = engine::GLProgram::createWithFilenames("res/shaders/ok.vsh", "res/shaders/ok.fsh");
    ASSERT_NE(nullptr, program);
    EXPECT_EQ("void main() {}", program->getVertexSource());
    EXPECT_EQ("void main() { gl_FragColor = vec4(1.0); }", program->getFragmentSource());
    // `missing` is the file that the log has to name. novert lacks its vertex file, emptyf has an
    // empty fragment file, and absent has neither file, of which the table checks the vertex one.
    struct Case {
        const char* name;
        const char* missing;
    } cases[] = {{"novert", "res/shaders/novert.vsh"}, {"emptyf", "res/shaders/emptyf.fsh"}, {"absent", "res/shaders/absent.vsh"}};
    for (const Case& c : cases) {
        // A fresh capture per case, so that a line logged for an earlier name cannot satisfy this
        // one.
        LogCapture log;
        std::string stem = std::string("res/shaders/") + c.name;
        EXPECT_EQ(nullptr, engine::GLProgram::createWithFilenames(stem + ".vsh", stem + ".fsh")) << c.name;
        EXPECT_TRUE(log.contains(std::string("GLProgram: shader file ") + c.missing + " is missing or empty")) << c.name;
    }

    engine::GLProgramCache* cache = engine::GLProgramCache::getInstance();
    cache->addGLProgram(program, "ok");
    cache->addGLProgram(program, "ok");  // the same program again keeps it alive
    EXPECT_EQ(program, cache->getGLProgram("ok"));
    // Adding a null program is harmless and leaves the name without a program.
    cache->addGLProgram(nullptr, "none");
    EXPECT_EQ(nullptr, cache->getGLProgram("none"));
    engine::GLProgramState* state = engine::GLProgramState::getOrCreateWithGLProgram(program);
    // The state belongs to the program: asking twice gives the same object, which is what lets
    // nodes share uniforms.
    EXPECT_EQ(state, engine::GLProgramState::getOrCreateWithGLProgram(program));
    EXPECT_EQ(program, state->getGLProgram());
    EXPECT_EQ(nullptr, engine::GLProgramState::getOrCreateWithGLProgram(nullptr));
    state->setUniformFloat("u_level", 0.25f);
    EXPECT_TRUE(state->hasUniformFloat("u_level"));
    EXPECT_EQ(0.25f, state->getUniformFloat("u_level"));
    // A uniform that was not set gives the caller's default, here -1, a value that no test sets.
    EXPECT_EQ(-1.0f, state->getUniformFloat("u_other", -1.0f));
    cache->removeGLProgram("ok");
    EXPECT_EQ(nullptr, cache->getGLProgram("ok"));
    EXPECT_EQ(program, state->getGLProgram());  // the shared state keeps its program
}

TEST_F(ShaderProgramTest, NodesShareTheStateOfAProgramByName) {
    packExport("hero");
    writeShaders("stone", "attribute vec4 a_position; void main() {}", "uniform float u_gray; void main() {}");
    LogCapture log;
    // runScript() gives an empty string when the script succeeds. The three nodes are script
    // globals on purpose, because global<>() fetches them by name below; `name` and `uniform` are
    // needed just inside the script and are local.
    ASSERT_EQ("", runScript(R"(
        one = valdor.CAnimation:create("hero.ske")
        two = valdor.CAnimation:create("hero.ske")
        fighter = valdor.CAnimationInGame:create("hero.ske", 0)
        assert(one:SetGLProgramState("stone") == "stone")
        fighter:SetGLProgramState("stone")
        local name, uniform = two:SetGLProgramStateWithFloat("stone", "u_gray", 0.75)
        assert(name == "stone" and uniform == "u_gray")
    )"));
    engine::GLProgram* program = engine::GLProgramCache::getInstance()->getGLProgram("stone");
    ASSERT_NE(nullptr, program);
    EXPECT_EQ("res/shaders/stone.vsh", program->getVertexFile());
    EXPECT_EQ("uniform float u_gray; void main() {}", program->getFragmentSource());
    engine::GLProgramState* state = global<CAnimation>("one")->getSkeletonNode()->getGLProgramState();
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(program, state->getGLProgram());
    EXPECT_EQ(state, global<CAnimation>("two")->getSkeletonNode()->getGLProgramState());
    EXPECT_EQ(state, global<CAnimationInGame>("fighter")->getSkeletonNode()->getGLProgramState());
    EXPECT_EQ(0.75f, state->getUniformFloat("u_gray", -1.0f));  // set through two, seen by all
    ASSERT_EQ("", runScript("fighter:SetGLProgramStateWithFloat('stone', 'u_gray', 0.5)"));
    EXPECT_EQ(0.5f, global<CAnimation>("one")->getSkeletonNode()->getGLProgramState()->getUniformFloat("u_gray"));
    // Checked before the ghost shader is tried, which logs such lines on purpose.
    EXPECT_FALSE(log.contains("GLProgram:"));

    // Missing shader files: logged, nothing cached, the node keeps the state it had.
    ASSERT_EQ("", runScript(R"(
        assert(one:SetGLProgramState("ghost") == "ghost")
        fighter:SetGLProgramStateWithFloat("ghost", "u_gray", 1)
    )"));
    // Both files are reported, so a missing vertex file does not stop the check of the fragment
    // file.
    EXPECT_TRUE(log.contains("GLProgram: shader file res/shaders/ghost.vsh is missing or empty"));
    EXPECT_TRUE(log.contains("GLProgram: shader file res/shaders/ghost.fsh is missing or empty"));
    EXPECT_EQ(nullptr, engine::GLProgramCache::getInstance()->getGLProgram("ghost"));
    EXPECT_EQ(state, global<CAnimation>("one")->getSkeletonNode()->getGLProgramState());
    EXPECT_EQ(state, global<CAnimationInGame>("fighter")->getSkeletonNode()->getGLProgramState());
    EXPECT_EQ(0.5f, state->getUniformFloat("u_gray"));
    // Once the files appear, the name loads.
    writeShaders("ghost", "void main() {}", "void main() {}");
    ASSERT_EQ("", runScript("one:SetGLProgramState('ghost')"));
    EXPECT_NE(nullptr, engine::GLProgramCache::getInstance()->getGLProgram("ghost"));
    // The pointer has to change here: ghost is another program and brings another state, while a
    // failed load kept the old one.
    EXPECT_NE(state, global<CAnimation>("one")->getSkeletonNode()->getGLProgramState());
}

using SkeletonNodeTest = AnimationTest;

TEST_F(SkeletonNodeTest, UpdatesItselfInTheSceneWithItsTimeScale) {
    const std::string name = packExport("hero");
    SkeData* entry = SkeletonCache::getInstance()->getSkeDataPtr(name);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(nullptr, engine::SkeletonAnimation::createWithData(nullptr));
    // The node is built on a raw pointer to data that the cache entry owns, so the entry is
    // removed from the cache at the very end, after the node has been released.
    engine::SkeletonAnimation* node = engine::SkeletonAnimation::createWithData(entry->skeletonData.get());
    ASSERT_NE(nullptr, node);
    // The test's own reference keeps the node alive while it has no parent, both before addChild()
    // and after removeFromParent(); release() at the end gives it back.
    node->retain();
    std::vector<std::pair<int, int>> completions;
    std::vector<std::string> events;
    node->setCompleteListener([&](int track, int loops) { completions.emplace_back(track, loops); });
    node->setEventListener([&](int, const skeleton::Event& e) { events.push_back(e.data.name); });
    ASSERT_NE(nullptr, node->setAnimation(0, "run", true));
    // An unknown name returns null and leaves the running animation in place, as the next check
    // shows.
    EXPECT_EQ(nullptr, node->setAnimation(0, "nope", true));
    EXPECT_EQ("run", node->getCurrent(0)->animation().name());
    frames(4);  // not in a scene: not updated
    EXPECT_EQ(0.0f, node->getCurrent(0)->time);
    engine::Director::getInstance()->getRunningScene()->addChild(node);
    node->setTimeScale(2.0f);
    // One frame is 0.5 / 32 = 1/64 s, doubled to 1/32 s by the time scale. These steps are exact
    // in binary, so 32 of them add up to exactly 1.0 and the next check can use plain equality.
    // The time is not wrapped at the loop's end of 0.8.
    frames(32);  // 0.5 s at double speed: one loop of 0.8 s and a bit
    EXPECT_EQ(1.0f, node->getCurrent(0)->time);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 1}}), completions);
    // step at 0 and 0.4 in each loop: 0, 0.4, 0.8, (1.2 is past 1.0)
    EXPECT_EQ((std::vector<std::string>{"step", "step", "step"}), events);

    // Bounding box: the skeleton's bounds, scaled and moved by the node.
    skeleton::Bounds bounds = node->getSkeleton()->getBounds();
    ASSERT_FALSE(bounds.empty);
    node->setPosition(10.0f, 20.0f);
    node->setScale(2.0f);
    engine::Rect box = node->getBoundingBox();
    EXPECT_FLOAT_EQ(10.0f + 2.0f * bounds.minX, box.x);
    EXPECT_FLOAT_EQ(20.0f + 2.0f * bounds.minY, box.y);
    EXPECT_FLOAT_EQ(2.0f * bounds.width(), box.width);
    EXPECT_FLOAT_EQ(2.0f * bounds.height(), box.height);

    node->removeFromParent();
    node->release();
    frames(1);
    SkeletonCache::getInstance()->removeSkeDataPtr(name);
}

}  // namespace
}  // namespace animation_test
