// The library's layers as the build sees them: a probe that includes one header is
// preprocessed with a layer's own include path (what its sources compile with), so a
// header of a layer above or beside it is not found; and an include name that climbs out
// of a root through ".." stops CMake. Test thread; the compiler and CMake run as children.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

using namespace testing_support;

namespace {

std::string firstLine(const std::string& path) {
    std::vector<std::string> all = lines(readFile(path));
    return all.empty() ? "" : all[0];
}

// The compiler preprocessing `#include "header"` with the include path of `layer`.
ProcessResult preprocess(const TempDir& dir, const std::string& layer, const std::string& header) {
    const std::string probe = dir / "probe.cpp";
    writeFile(probe, "#include \"" + header + "\"\n");
    std::vector<std::string> argv = {firstLine(binaryDir() + "/layers/compiler"), "-std=c++17", "-E", "-o",
                                     "/dev/null"};
    for (const std::string& folder : lines(readFile(binaryDir() + "/layers/" + layer + ".includes")))
        if (!folder.empty()) argv.push_back("-I" + folder);
    argv.push_back(probe);
    return run(argv);
}

}  // namespace

TEST(LayerIncludes, EachLayerSeesItselfAndTheLayersItUsesOnly) {
    struct Case {
        const char* layer;
        const char* header;
        bool found;
    } cases[] = {
        {"valdor_skeleton", "skeleton/Bone.h", true},
        {"valdor_skeleton", "engine/base/Ref.h", false},
        {"valdor_skeleton", "android/Log.h", false},
        {"valdor_device", "android/Log.h", true},
        {"valdor_device", "engine/base/Ref.h", false},
        {"valdor_engine", "engine/base/Ref.h", true},
        {"valdor_engine", "skeleton/Bone.h", true},
        {"valdor_engine", "android/Log.h", true},
        {"valdor_engine", "im/GotyeAPI.h", false},
        {"valdor_engine", "sdks/DataEye.h", false},
        {"valdor_engine", "app/GameLog.h", false},
        {"valdor_im", "im/GotyeAPI.h", true},
        {"valdor_im", "engine/io/FileUtils.h", true},
        {"valdor_im", "sdks/DataEye.h", false},
        {"valdor_im", "app/GameLog.h", false},
        {"valdor_sdks", "sdks/DataEye.h", true},
        {"valdor_sdks", "im/GotyeAPI.h", false},
        {"valdor_game", "app/GameLog.h", true},
        {"valdor_game", "im/GotyeAPI.h", true},
        {"valdor_game", "sdks/DataEye.h", true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layer) + " includes " + c.header);
        ProcessResult r = preprocess(dir, c.layer, c.header);
        ASSERT_EQ(c.found, r.exitCode == 0) << r.err;
        // Not found, and for no other reason: gcc says "No such file", clang "not found".
        if (!c.found)
            EXPECT_TRUE(r.err.find(std::string(c.header) + ": No such file") != std::string::npos ||
                        r.err.find(std::string("'") + c.header + "' file not found") != std::string::npos)
                << r.err;
    }
}

// Through a root's link, "engine/../im/X.h" is a sibling's header; CMake refuses the name.
TEST(LayerIncludes, NamesThatClimbOutOfARootStopCMake) {
    struct Case {
        const char* line;
        bool refused;
    } cases[] = {
        {"#include \"../im/GotyeAPI.h\"", true},
        {"#include \"engine/../im/GotyeStatusCode.h\"", true},
        {"  #  include <engine/base/../../sdks/DataEye.h>", true},
        {"#include \"engine/base/Ref.h\"", false},
        {"#include \"engine/io/a..b.h\"", false},
        {"// see ../im/GotyeAPI.h", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        writeFile(dir / "Probe.cpp", std::string("// probe\n") + c.line + "\nint probe;\n");
        ProcessResult r = run({"/usr/bin/env", "cmake", "-DFILES=" + dir / "Probe.cpp", "-P",
                               sourceDir() + "/cmake/ClimbingIncludes.cmake"});
        EXPECT_EQ(c.refused, r.exitCode != 0) << r.err;
        if (c.refused) EXPECT_NE(std::string::npos, r.err.find("Probe.cpp: include through \"..\"")) << r.err;
    }
}
