// Fuzz target: installing a downloaded update package (a ZIP) into a scratch patch
// directory: staged, checked and moved into place. Nothing may be written outside it.
#include "FuzzEnvironment.h"
#include "FuzzTarget.h"
#include "engine/io/FileUtils.h"
#include "update/PackageInstall.h"

VALDOR_FUZZ_TARGET(update_zip) {
    fuzz::FuzzEnvironment& env = fuzz::FuzzEnvironment::instance();
    const std::string patchRoot = env.dir() + "patch/";
    const std::string target = patchRoot + "0/patch1000/";
    engine::FileUtils::createDirectories(target);
    PackageInstall install(patchRoot);
    install.unpack(env.writeInput("package.zip", data, size), target);
    env.clear(patchRoot);
}
