// Shader programs from the game's GLSL ES files, set through the script API: a custom
// grayscale program and its uniform, a uniform the program lacks, and shaders that do
// not build. Main test thread.
#include "HandSkeletons.h"
#include "RenderFixture.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "support/ScriptHarness.h"

using namespace render_test;
using testing_support::LogCapture;
using testing_support::runScript;
using testing_support::writeFile;

namespace {

const char* const kVertex = R"(attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
varying vec4 v_color;
varying vec2 v_uv;
void main() {
    gl_Position = CC_MVPMatrix * a_position;
    v_color = a_color;
    v_uv = a_texCoord;
})";

// Mixes toward the pixel's luminance by u_amount.
const char* const kGrayFragment = R"(varying vec4 v_color;
varying vec2 v_uv;
uniform float u_amount;
void main() {
    vec4 c = v_color * texture2D(CC_Texture0, v_uv);
    float l = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    gl_FragColor = vec4(mix(c.rgb, vec3(l), u_amount), c.a);
})";

class ShaderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        writeFile(assets_ / "res/shaders/gray.vsh", kVertex);
        writeFile(assets_ / "res/shaders/gray.fsh", kGrayFragment);
        // A red square and a blue one, side by side.
        packOwn("red.ske", oneSquareJson("red"), squaresAtlas(), {{"squares.png", squaresPng()}});
        packOwn("blue.ske", oneSquareJson("blue"), squaresAtlas(), {{"squares.png", squaresPng()}});
        ASSERT_EQ("", runScript(R"(
            local scene = engine.Director:getInstance():getRunningScene()
            red = valdor.CAnimation:create("red.ske", "", true)
            red:setPosition(100, 100)
            scene:addChild(red)
            blue = valdor.CAnimation:create("blue.ske", "", true)
            blue:setPosition(200, 100)
            scene:addChild(blue)
        )"));
    }
    void TearDown() override {
        runScript("red = nil blue = nil collectgarbage()");
        RenderTest::TearDown();
    }
};

bool gray(const Rgba& c) { return std::abs(c.r - c.g) <= 1 && std::abs(c.g - c.b) <= 1 && c.a == 255; }

}  // namespace

TEST_F(ShaderTest, GrayscaleProgramTurnsAColouredPoseGray) {
    ASSERT_EQ("", runScript(R"(red:SetGLProgramStateWithFloat("gray", "u_amount", 1.0))"));
    Picture p = frame();
    Rgba shaded = p.at(100, 100);
    EXPECT_TRUE(gray(shaded)) << shaded.r << " " << shaded.g << " " << shaded.b;
    EXPECT_NEAR(0.299 * 200 + 0.587 * 40 + 0.114 * 40, shaded.r, 2);
    EXPECT_FALSE(gray(p.at(200, 100))) << "a node without the program keeps its colours";

    // The uniform is real: at 0 the same program shows the colours again.
    ASSERT_EQ("", runScript(R"(red:SetGLProgramStateWithFloat("gray", "u_amount", 0.0))"));
    Rgba plain = frame().at(100, 100);
    EXPECT_EQ(200, plain.r);
    EXPECT_EQ(40, plain.g);
}

TEST_F(ShaderTest, StateIsSharedPerProgramAndAMissingUniformIsLoggedOnce) {
    LogCapture log;
    ASSERT_EQ("", runScript(R"(
        red:SetGLProgramStateWithFloat("gray", "u_amount", 1.0)
        blue:SetGLProgramStateWithFloat("gray", "u_missing", 0.5)
    )"));
    Picture p = frame();
    frame();
    EXPECT_TRUE(gray(p.at(100, 100)));
    EXPECT_TRUE(gray(p.at(200, 100))) << "u_amount set through red holds for blue too";
    EXPECT_EQ(1, log.count("no uniform u_missing"));
}

// A shader that does not compile (or link) makes no program: the compiler's log is in
// the log line, nothing is cached, and the node keeps drawing with the default program.
TEST_F(ShaderTest, ShadersThatDoNotBuildLeaveTheDefaultProgram) {
    struct Case {
        const char* name;
        const char* vertex;
        const char* fragment;
        const char* logged;
    } cases[] = {
        // The compiler's own words, at the file's own line numbers.
        {"typo", kVertex, "void main() {\n  gl_FragColor = vec4(1.0)\n}", "res/shaders/typo.fsh does not compile: 0:3"},
        {"undeclared", kVertex, "void main() { gl_FragColor = colour; }", "`colour' undeclared"},
        {"versioned", "#version 100\nvoid main() { gl_Position = vec4(0.0) }", kGrayFragment,
         "res/shaders/versioned.vsh does not compile: 0:2"},
        {"unlinked", kVertex, "varying vec3 v_color;\nvoid main() { gl_FragColor = vec4(v_color, 1.0); }",
         "do not link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(assets_ / "res/shaders/" + c.name + ".vsh", c.vertex);
        writeFile(assets_ / "res/shaders/" + c.name + ".fsh", c.fragment);
        LogCapture log;
        ASSERT_EQ("", runScript(std::string("red:SetGLProgramState(\"") + c.name + "\")"));
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_EQ(nullptr, engine::GLProgramCache::getInstance()->getGLProgram(c.name));
        Rgba shown = frame().at(100, 100);
        EXPECT_EQ(200, shown.r);
        EXPECT_EQ(40, shown.g);
    }
}
