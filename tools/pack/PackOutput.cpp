// Output helpers of the packing tool. Single-threaded.
#include "PackOutput.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/GameSecrets.h"
#include "engine/io/FileUtils.h"
#include "engine/io/Xxtea.h"
#include "engine/io/ZipWriter.h"

namespace pack {

// Moves whole files between disk and memory for the packing commands, and turns a set of named
// byte blocks into an archive. The archive is written to a temporary file and read back through
// the same reader that loads the inputs. Failures come back as false with a message in `error`,
// and the caller does the printing. Listing a folder walks it recursively and sorts only at the
// end, once the walk has succeeded.
bool readFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": " + strerror(errno);
        return false;
    }
    out.clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    // fread returns 0 both at the end and on an error, so the stream is asked which it was, before
    // fclose makes it unusable.
    bool ok = !ferror(f);
    fclose(f);
    if (!ok) error = path + ": read error";
    return ok;
}

std::vector<uint8_t> encrypt(const std::vector<uint8_t>& plain) {
    return engine::Xxtea::encodeContent(plain.data(), plain.size(), game::xxteaKey(), game::xxteaSign());
}

bool writeOutput(const std::string& path, const std::vector<uint8_t>& data, bool encrypted, std::string& error) {
    size_t slash = path.rfind('/');
    // A bare file name has no folder to create, and a slash at position 0 means the root, so both
    // skip this step.
    if (slash != std::string::npos && slash > 0) engine::FileUtils::createDirectories(path.substr(0, slash));
    if (!engine::FileUtils::getInstance()->writeDataToFile(encrypted ? encrypt(data) : data, path)) {
        error = path + ": can not write (" + strerror(errno) + ")";
        return false;
    }
    return true;
}

namespace {
// Appends matches below root/rel to `out` in directory order. `rel` is empty at the top, which
// keeps a leading "/" off the results: "a.png", then "sub/b.png".
bool walk(const std::string& root, const std::string& rel, const std::string& suffix,
          std::vector<std::string>& out, std::string& error) {
    std::string dirPath = rel.empty() ? root : root + "/" + rel;
    DIR* dir = opendir(dirPath.c_str());
    if (!dir) {
        error = dirPath + ": " + strerror(errno);
        return false;
    }
    bool ok = true;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string childRel = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        // stat follows symbolic links, so a link counts as what it points to; an entry that can
        // not be examined is left out without failing the walk.
        if (stat((root + "/" + childRel).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The recursive call stands first so that it runs even after an earlier folder failed;
            // `ok` stays false from the first failure on.
            ok = walk(root, childRel, suffix, out, error) && ok;
        } else if (S_ISREG(st.st_mode) &&
                   (suffix.empty() || (name.size() >= suffix.size() &&
                                       name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0))) {
            out.push_back(childRel);
        }
    }
    closedir(dir);
    return ok;
}
}  // namespace

bool listFiles(const std::string& dir, const std::string& suffix, std::vector<std::string>& out,
               std::string& error) {
    out.clear();
    if (!walk(dir, "", suffix, out, error)) return false;
    // readdir promises no order, so sorting is what makes the result the same on each run.
    std::sort(out.begin(), out.end());
    return true;
}

bool buildZip(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries,
              std::vector<uint8_t>& out, std::string& error) {
    char temp[] = "/tmp/valdor-pack-XXXXXX";
    int fd = mkstemp(temp);
    if (fd < 0) {
        error = std::string("temporary file: ") + strerror(errno);
        return false;
    }
    // mkstemp has created the file and so reserved the name; the writer is given the path, not
    // this descriptor.
    close(fd);
    std::unique_ptr<engine::ZipWriter> zip = engine::ZipWriter::create(temp);
    bool ok = zip != nullptr;
    for (const auto& entry : entries) {
        // Stops at the first failure, so the message names the entry that caused it.
        if (!ok) break;
        ok = zip->add(entry.first, entry.second.data(), entry.second.size());
        if (!ok) error = entry.first + ": can not add to the archive";
    }
    if (ok && !zip->close()) {
        ok = false;
        error = "can not finish the archive";
    }
    // The writer is destroyed before its file is read back and unlinked; the unlink runs on
    // success and failure alike.
    zip.reset();
    if (ok) ok = readFile(temp, out, error);
    unlink(temp);
    return ok;
}

}  // namespace pack
