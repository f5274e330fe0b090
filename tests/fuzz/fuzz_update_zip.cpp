// Fuzz target: unpacking a downloaded update package (a ZIP) into a scratch directory.
// Nothing may be written outside it.
#include "FuzzEnvironment.h"
#include "FuzzTarget.h"
#include "FuzzedUpdateEngine.h"
#include "engine/io/FileUtils.h"

VALDOR_FUZZ_TARGET(update_zip) {
    fuzz::FuzzEnvironment& env = fuzz::FuzzEnvironment::instance();
    const std::string target = env.dir() + "unpack/";
    engine::FileUtils::createDirectories(target);
    const std::string package = env.writeInput("package.zip", data, size);
    auto* engine = new fuzz::FuzzedUpdateEngine();  // one count, released below
    engine->uncompress(package, target.c_str());
    engine->release();
    env.clear(target);
}
