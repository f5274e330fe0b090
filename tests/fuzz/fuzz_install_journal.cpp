// Fuzz target: an install journal left in the writable directory (by a kill, or written by
// someone else), recovered at launch beside a small installed tree and its staging. "@DIR@"
// in the input stands for the scratch directory, so inputs can name real places in it.
// Recovery finishes, discards or refuses the journal; nothing outside the patch directory
// may be written or removed.
#include <string>

#include "FuzzEnvironment.h"
#include "FuzzTarget.h"
#include "engine/io/FileUtils.h"
#include "update/PackageInstall.h"

VALDOR_FUZZ_TARGET(install_journal) {
    fuzz::FuzzEnvironment& env = fuzz::FuzzEnvironment::instance();
    const std::string patchRoot = env.dir() + "patch/";
    env.clear(patchRoot);
    for (const char* dir : {"0/patch1000/res/", "0/patch1000.staging/res/", "0/patch1000.staging/zz/"})
        engine::FileUtils::createDirectories(patchRoot + dir);
    const uint8_t old[] = {'o', 'l', 'd'}, fresh[] = {'n', 'e', 'w'};
    env.writeInput("patch/0/patch1000/res/a.txt", old, sizeof old);
    env.writeInput("patch/0/patch1000.staging/res/a.txt", fresh, sizeof fresh);
    env.writeInput("patch/0/patch1000.staging/zz/b.txt", fresh, sizeof fresh);

    std::string journal(reinterpret_cast<const char*>(data), size);
    for (size_t at = journal.find("@DIR@"); at != std::string::npos; at = journal.find("@DIR@", at))
        journal.replace(at, 5, env.dir());
    env.writeInput("patch/install.journal", reinterpret_cast<const uint8_t*>(journal.data()), journal.size());
    PackageInstall::recover(env.dir());
    env.clear(patchRoot);
}
