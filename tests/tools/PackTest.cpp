// valdor-pack: outputs that the library reads back, and failures that name the file,
// give the reason and leave nothing behind.
#include <gtest/gtest.h>

#include "engine/io/Xxtea.h"
#include "engine/io/ZipReader.h"
#include "support/TestSupport.h"

using namespace testing_support;

// Packs the same inputs without and then with encryption. The second pass writes to the same
// output paths, so it also covers replacing existing files.
TEST(Pack, ProfileAndScriptsReadBack) {
    TempDir dir;
    const std::string xml = "<p><element label=\"a\" value=\"b\"/></p>";
    writeFile(dir / "profile.xml", xml);
    writeFile(dir / "src/main.lua", "print(1)");
    writeFile(dir / "src/ui/menu.lua", "return 2");
    writeFile(dir / "src/readme.txt", "not a script");
    for (bool encrypt : {false, true}) {
        std::vector<std::string> flag = encrypt ? std::vector<std::string>{"--encrypt"} : std::vector<std::string>{};
        auto argv = [&](std::vector<std::string> a) {
            a.insert(a.end(), flag.begin(), flag.end());
            return a;
        };
        ASSERT_EQ(0, run(argv({packPath(), "profile", dir / "profile.xml", dir / "out/profile.ccz"})).exitCode);
        ASSERT_EQ(0, run(argv({packPath(), "scripts", dir / "src", dir / "out/update.ccz"})).exitCode);
        std::string profile = readFile(dir / "out/profile.ccz");
        // Checks both directions: the sign must open the encrypted profile and must be absent from
        // the plain one.
        EXPECT_EQ(encrypt, profile.compare(0, 8, "Tq8vLm2X") == 0);
        std::vector<uint8_t> plain;
        // Called in both passes, so content without the sign has to come back unchanged too.
        ASSERT_TRUE(engine::Xxtea::decodeContent(reinterpret_cast<const uint8_t*>(profile.data()), profile.size(),
                                                 "Kp3wRz7N", "Tq8vLm2X", plain));
        EXPECT_EQ(xml, std::string(plain.begin(), plain.end()));
        // The archive opens as an ordinary ZIP in both passes, because encryption applies to the
        // entries' contents and not to the container.
        auto zip = engine::ZipReader::openFile(dir / "out/update.ccz");
        ASSERT_NE(nullptr, zip);
        std::vector<std::string> names;
        zip->forEachEntry([&](const engine::ZipReader::EntryInfo& info, std::vector<uint8_t>& bytes) {
            names.push_back(info.name);
            // The size test keeps memcmp within entries shorter than the sign.
            EXPECT_EQ(encrypt, bytes.size() >= 8 && memcmp(bytes.data(), "Tq8vLm2X", 8) == 0) << info.name;
            return true;
        });
        // Comparing the whole list pins three things: names are relative to the source directory,
        // readme.txt is left out, and main.lua comes before ui/menu.lua.
        EXPECT_EQ((std::vector<std::string>{"main.lua", "ui/menu.lua"}), names);
    }
}

TEST(Pack, FailuresNameTheFileAndLeaveNoOutput) {
    TempDir dir;
    writeFile(dir / "broken.xml", "<p><element label='a'></p");
    // Makes the directory exist without any script, which sets this case apart from the missing
    // directory "nowhere".
    writeFile(dir / "empty/readme.txt", "no scripts here");
    struct Case {
        std::vector<std::string> argv;
        std::string mentions;
        // Empty when the command line names no output, which skips the file checks below.
        std::string output;
    } cases[] = {
        {{packPath(), "profile", dir / "broken.xml", dir / "out.ccz"}, dir / "broken.xml", dir / "out.ccz"},
        {{packPath(), "profile", dir / "missing.xml", dir / "out.ccz"}, "No such file", dir / "out.ccz"},
        {{packPath(), "scripts", dir / "nowhere", dir / "s.ccz"}, dir / "nowhere", dir / "s.ccz"},
        {{packPath(), "scripts", dir / "empty", dir / "s.ccz"}, "no .lua files", dir / "s.ccz"},
        {{packPath(), "unknown"}, "unknown command", ""},
        {{packPath(), "profile", dir / "broken.xml"}, "usage", ""},
    };
    for (const Case& c : cases) {
        ProcessResult r = run(c.argv);
        // A ProcessResult starts with exit code -1, so this check alone could pass without the
        // tool reporting anything; the match on stderr below ties the failure to its cause.
        EXPECT_NE(0, r.exitCode) << c.mentions;
        EXPECT_NE(std::string::npos, r.err.find(c.mentions)) << r.err;
        if (!c.output.empty()) {
            EXPECT_FALSE(exists(c.output)) << c.output;
            // A partial file under the temporary name counts as a leftover as well.
            EXPECT_FALSE(exists(c.output + ".tmp")) << c.output;
        }
    }
}
