// The hot update as the app runs it: valdor-host starts the first scripts, they update
// from a local server and join the game; the patched game archive wins over the app's,
// and still does after a restart that finds nothing new.
#include "UpdateFixture.h"

using namespace testing_support;
using namespace updatetest;

namespace {

const char* const kMain = R"(
local eng = valdor.UpdateEngine:create("%BASE%")
eng:retain()
eng:RegLuaListener("Complete", function(e)
    eng:OnJoin()
    print("game", require("game"))
    os.exit(0)
end)
eng:RegLuaListener("Error", function(e)
    if e.intValue < 100 then print("error", e.intValue) os.exit(1) end
end)
eng:update()
)";

}  // namespace

TEST_F(UpdateTest, HostJoinsThePatchedGame) {
    std::string main = kMain;
    main.replace(main.find("%BASE%"), 6, server().url("/pkg/"));
    writeFile(at("boot/main.lua"), main);
    writeFile(at("profile.xml"), "<p><element label=\"update_url\" value=\"" + server().url("/version.xml") +
                                     "\"/><element label=\"cur_sub_release\" value=\"350.5\"/></p>");
    writeFile(at("game/game.lua"), "return 'patched'");
    for (std::vector<std::string> argv :
         {std::vector<std::string>{packPath(), "scripts", at("boot"), _assets + "/res/update.ccz", "--encrypt"},
          {packPath(), "profile", at("profile.xml"), _assets + "/profile.ccz", "--encrypt"},
          {packPath(), "scripts", at("game"), at("pkg/res/game.ccz"), "--encrypt"},
          {packPath(), "update", _served, "--patch", at("pkg"), "--file", "g.zip", "--release", "2", "--sub-release",
           "351", "--svn", "1001"}}) {
        ProcessResult p = run(argv);
        ASSERT_EQ(0, p.exitCode) << p.err;
    }
    server().setVersion(readFile(served("version.xml")));

    const std::string hostWritable = at("host-writable");
    std::vector<std::string> host = {hostPath(), "--assets", _assets, "--writable", hostWritable,
                                     "--fast", "--no-java", "--frames", "300000"};
    ProcessResult first = run(host);
    EXPECT_EQ(0, first.exitCode) << first.err;
    EXPECT_NE(std::string::npos, first.out.find("game\tpatched\n")) << first.out;
    EXPECT_EQ(1, server().hits("/pkg/g.zip"));
    EXPECT_NE(std::string::npos,
              first.err.find("loaded 1 chunks from " + hostWritable + "/patch/0/patch1000/res/game.ccz"))
        << first.err;

    ProcessResult second = run(host);  // release 2 is installed: nothing to fetch
    EXPECT_EQ(0, second.exitCode) << second.err;
    EXPECT_NE(std::string::npos, second.out.find("game\tpatched\n")) << second.out;
    EXPECT_EQ(1, server().hits("/pkg/g.zip"));
}
