// Replays every seed and every saved crash input through its fuzz target: an input that
// once crashed a reader stays a test. Inputs live in seeds/<target>/ and
// regressions/<target>/ beside this file; regressions/open.txt lists the saved inputs
// whose fault is not mended yet, each with its reason: they are skipped and named.
#include <dirent.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "support/TestSupport.h"

namespace {

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

const std::string& fuzzDir() {
    static const std::string dir = testing_support::sourceDir() + "/tests/fuzz/";
    return dir;
}

// "target/file" -> reason, from regressions/open.txt ("target/file reason", # comments).
std::map<std::string, std::string> openFaults() {
    std::map<std::string, std::string> open;
    std::istringstream text(testing_support::readFile(fuzzDir() + "regressions/open.txt"));
    std::string line;
    while (std::getline(text, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        open[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return open;
}

class Replay : public ::testing::TestWithParam<std::string> {};

TEST_P(Replay, EveryInputRunsThrough) {
    const std::string target = GetParam();
    fuzz::Target run = fuzz::TargetRegistry::instance().find(target);
    ASSERT_NE(nullptr, run);
    const std::map<std::string, std::string> open = openFaults();
    std::string skipped;
    int inputs = 0;
    for (const char* kind : {"seeds", "regressions"}) {
        const std::string dir = fuzzDir() + kind + "/" + target;
        for (const std::string& name : filesIn(dir)) {
            auto it = open.find(target + "/" + name);
            if (it != open.end()) {
                skipped += (skipped.empty() ? "" : "; ") + it->first + " (" + it->second + ")";
                continue;
            }
            SCOPED_TRACE(dir + "/" + name);
            const std::string bytes = testing_support::readFile(dir + "/" + name);
            run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++inputs;
        }
    }
    // Seeds generated from the build's packed files are scripts/fuzz.sh's; here every
    // target has at least one committed input.
    EXPECT_GT(inputs + static_cast<int>(!skipped.empty()), 0) << "no input for " << target;
    if (!skipped.empty()) GTEST_SKIP() << "open fault: " << skipped;
}

std::vector<std::string> targetNames() {
    std::vector<std::string> names;
    for (const auto& e : fuzz::TargetRegistry::instance().entries()) names.push_back(e.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, ::testing::ValuesIn(targetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
