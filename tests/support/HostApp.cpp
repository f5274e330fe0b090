// App packages for host runs. Test thread.
#include "support/HostApp.h"

#include <gtest/gtest.h>

namespace testing_support {

// Builds an app package on disk and runs the real host on it. pack writes the scripts and the
// profile as plain files under dir, then has the packing tool turn them into packages under
// assets(); host hands that folder to the program, so a run that needs the scripts must come after
// pack.
void HostApp::pack(const std::vector<std::pair<std::string, std::string>>& scripts, const std::string& profileXml,
                   bool encrypt) {
    for (const auto& s : scripts) writeFile(dir / "src/" + s.first, s.second);
    writeFile(dir / "profile.xml", profileXml);
    auto withFlags = [&](std::vector<std::string> argv) {
        if (encrypt) argv.push_back("--encrypt");
        return argv;
    };
    ProcessResult p = run(withFlags({packPath(), "scripts", dir / "src", assets() + "/res/update.ccz"}));
    // A failed assertion only returns from pack: the profile is then not packed, and the caller
    // runs on unless it checks for a fatal failure.
    ASSERT_EQ(0, p.exitCode) << p.err;
    p = run(withFlags({packPath(), "profile", dir / "profile.xml", assets() + "/profile.ccz"}));
    ASSERT_EQ(0, p.exitCode) << p.err;
}

ProcessResult HostApp::host(std::vector<std::string> extra, bool java, const std::vector<std::string>& prefix) {
    // run calls execv, which does no PATH search, so a prefix has to begin with a full path.
    std::vector<std::string> argv = prefix;
    for (const std::string& a : {hostPath(), std::string("--assets"), assets(), std::string("--writable"), writable(),
                                 std::string("--fast")})
        argv.push_back(a);
    if (!java) argv.push_back("--no-java");
    argv.insert(argv.end(), extra.begin(), extra.end());
    return run(argv);
}

}  // namespace testing_support
