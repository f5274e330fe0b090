// A small app package for running the real host: scripts packed into res/update.ccz and a
// profile into profile.ccz with the real packing tool, in a temporary directory with its
// own writable folder. Test thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace testing_support {

struct HostApp {
    TempDir dir;
    std::string assets() const { return dir / "assets"; }
    std::string writable() const { return dir / "writable"; }

    // Packs `scripts` (name -> text) into res/update.ccz and `profileXml` into profile.ccz.
    void pack(const std::vector<std::pair<std::string, std::string>>& scripts, const std::string& profileXml,
              bool encrypt = true);
    // Runs valdor-host on the package with --fast (and --no-java unless `java`), after
    // `prefix` (for example a shell with limits) when given.
    ProcessResult host(std::vector<std::string> extra, bool java = false,
                       const std::vector<std::string>& prefix = {});
};

}  // namespace testing_support
