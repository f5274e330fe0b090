// The hot update as the fuzz targets drive it: made directly (scripts make it through
// create()), owned by one count that the target releases. Main thread.
#pragma once

#include "FuzzEnvironment.h"
#include "update/UpdateEngine.h"

namespace fuzz {

class FuzzedUpdateEngine : public UpdateEngine {
public:
    FuzzedUpdateEngine() = default;

    // Before each input: the app package's revision file that init() reads, written once
    // into the scratch directory, and the search paths back to that directory alone.
    static void prepare() {
        FuzzEnvironment& env = FuzzEnvironment::instance();
        static const bool written = [&env] {
            const char revision[] = "1000";
            env.writeInput("revision.ccz", reinterpret_cast<const uint8_t*>(revision), sizeof revision - 1);
            return true;
        }();
        (void)written;
        env.resetSearchPaths();
    }
};

}  // namespace fuzz
