// Package checks, decode and the staged, journalled unpack, on the thread that runs them
// (one at a time; the profile is read only by the constructor). The journal is
// one small text file, replaced whole (written beside, synced, renamed): without its
// "commit" line the staging is discarded, with it the moves are completed or taken back.
#include "update/PackageInstall.h"

#include <fcntl.h>
#include <sched.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "app/GameSecrets.h"
#include "engine/base/Log.h"
#include "engine/base/Worker.h"
#include "engine/io/ConfinedPath.h"
#include "engine/io/FileUtils.h"
#include "engine/io/Xxtea.h"
#include "engine/io/ZipReader.h"
#include "update/UpdateKeys.h"

namespace {

const char* const kJournalName = "install.journal";
const char* const kJournalHeader = "valdor-install 2";
// A script archive's signature lies beside it, as the packer puts it in the package.
const char* const kArchiveSignatureSuffix = ".sig";
const size_t kMaxArchiveSignature = 4096;
const unsigned int kCopyChunk = 8192;

// A name that stays inside the unpack directory: not absolute, no ".." component, and no
// line break (names are kept one per line in the journal).
bool staysInside(const std::string& name) {
    return name.find_first_of("\r\n") == std::string::npos &&
           engine::ConfinedPath::acceptable(name, engine::ConfinedPath::DotDot::Refuse);
}

bool existsAt(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A directory itself, not a link to one.
bool isDirectory(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every path the install writes, moves or removes lies below the writable directory (the
// patch root's parent) and is reached from it through no symbolic link: one planted in the
// tree would carry the writes elsewhere.
std::string storageOf(const std::string& patchRoot) {
    std::string dir = patchRoot;
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    const size_t slash = dir.rfind('/');
    return slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
}

// `path` below `storage` as a relative name, without a trailing '/'; "" when not below it.
std::string nameBelow(const std::string& storage, const std::string& path) {
    if (path.size() <= storage.size() || path.compare(0, storage.size(), storage) != 0) return std::string();
    std::string name = path.substr(storage.size());
    while (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

// Removes a tree, a link in its place being removed as the link it is.
void removeTree(const std::string& dir) {
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    engine::FileUtils::removeDirectory(path);
}

// The two places beside a target: the staged new files, and the old files they replace,
// kept until every new one is in place.
std::string besideTarget(const std::string& targetDir, const char* suffix) {
    std::string dir = targetDir;
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    return dir + suffix;
}
std::string stagingFor(const std::string& targetDir) { return besideTarget(targetDir, ".staging/"); }
std::string keptFor(const std::string& targetDir) { return besideTarget(targetDir, ".old/"); }

using LogLine = engine::ZipReader::LogLine;

// Creates the directories of `name` below `root` that are missing, logging each, and
// checks that none on the way from `storage` is a link.
bool makeParents(const std::string& storage, const std::string& root, const std::string& name, const LogLine& lines) {
    const size_t last = name.rfind('/');
    const std::string parent = last == std::string::npos ? root : root + name.substr(0, last);
    std::vector<std::string> missing;
    for (size_t slash = name.find('/'); slash != std::string::npos && slash <= last; slash = name.find('/', slash + 1))
        if (!existsAt(root + name.substr(0, slash))) missing.push_back(root + name.substr(0, slash));
    std::string why;
    if (!PackageInstall::makeDirectories(storage, parent, why)) {
        lines("can not create directory " + parent + ": " + why);
        return false;
    }
    for (const std::string& dir : missing) lines("create directory " + dir);
    return true;
}

// A file or a path through a file where the package puts a directory, or a directory
// where it puts a file: the move could not complete, so the install fails before it.
bool blockedInTarget(const std::string& target, const std::string& name, bool asDirectory) {
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        const std::string dir = target + name.substr(0, slash);
        if (existsAt(dir) && !isDirectory(dir)) return true;
    }
    const std::string full = target + name;
    return existsAt(full) && isDirectory(full) != asDirectory;
}

bool decodeHex(const std::string& hex, unsigned char* out, size_t length) {
    size_t written = 0;
    return sodium_hex2bin(out, length, hex.data(), hex.size(), nullptr, &written, nullptr) == 0 && written == length;
}

// A downloaded package mapped read-only: checked and decoded in place, with no copy of a
// package that may be tens of megabytes.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile() {
        if (_data) munmap(_data, _size);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool open(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st;
        bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (ok && st.st_size > 0) {
            void* data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            ok = data != MAP_FAILED;
            if (ok) {
                _data = data;
                _size = static_cast<size_t>(st.st_size);
            }
        }
        ::close(fd);
        return ok;
    }
    const uint8_t* data() const { return static_cast<const uint8_t*>(_data); }
    size_t size() const { return _size; }

private:
    void* _data = nullptr;
    size_t _size = 0;
};

// The processors this process may use, less the one the main thread's frames need.
unsigned spareProcessors() {
    cpu_set_t set;
    const long cpus = sched_getaffinity(0, sizeof set, &set) == 0
                          ? CPU_COUNT(&set)
                          : static_cast<long>(std::thread::hardware_concurrency());
    return cpus > 1 ? static_cast<unsigned>(cpus - 1) : 0;
}

// Runs `work`, when `needed`, on an engine worker of its own while the caller goes on;
// wait() waits for it, or runs it there when `threaded` is false or the worker refuses it.
// The destructor only waits.
class Beside {
public:
    Beside(bool needed, bool threaded, std::function<void()> work) : _work(needed ? std::move(work) : nullptr) {
        if (!_work || !threaded) return;
        _worker = std::make_unique<engine::Worker>("update check");
        if (_worker->post([work = _work](const engine::StopToken&) { work(); })) _work = nullptr;
    }
    ~Beside() {
        if (_worker) _worker->finish();
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;

    void wait() {
        if (_worker) _worker->finish();  // runs what it holds to its end
        if (_work) _work();
        _work = nullptr;
    }

private:
    std::function<void()> _work;  // still to run here
    std::unique_ptr<engine::Worker> _worker;
};

bool writeBytes(const std::string& path, const uint8_t* data, size_t length) {
    const int fd = engine::ConfinedPath::openNoFollow(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    FILE* out = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!out) {
        if (fd >= 0) close(fd);
        return false;
    }
    bool ok = length == 0 || fwrite(data, 1, length, out) == length;
    return (fclose(out) == 0) && ok;
}

// ---- the journal ----

struct Journal {
    std::string storage;  // the writable directory the paths are reached from (not written)
    std::string target;   // the unpack directory, ending with "/"
    std::string staging;  // beside it, ending with "/"
    bool committed = false;
    std::vector<std::string> dirs;
    std::vector<std::string> files;  // in archive order
};

bool writeJournal(const std::string& path, const Journal& journal) {
    std::ostringstream out;
    out << kJournalHeader << "\ntarget " << journal.target << "\nstaging " << journal.staging << "\n";
    for (const std::string& dir : journal.dirs) out << "dir " << dir << "\n";
    for (const std::string& file : journal.files) out << "file " << file << "\n";
    if (journal.committed) out << "commit\n";
    const std::string text = out.str();
    return engine::FileUtils::getInstance()->writeDataToFile(std::vector<uint8_t>(text.begin(), text.end()), path);
}

bool underRoot(const std::string& path, const std::string& root) {
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path.back() == '/' &&
           staysInside(path.substr(root.size()));
}

// False when the file is not a journal this library wrote for a place under `root`.
bool readJournal(const std::string& path, const std::string& root, Journal& journal) {
    std::istringstream in(engine::FileUtils::getInstance()->getStringFromFile(path));
    std::string line;
    if (!std::getline(in, line) || line != kJournalHeader) return false;
    while (std::getline(in, line)) {
        if (line.compare(0, 7, "target ") == 0)
            journal.target = line.substr(7);
        else if (line.compare(0, 8, "staging ") == 0)
            journal.staging = line.substr(8);
        else if (line == "commit")
            journal.committed = true;
        else if (line.compare(0, 4, "dir ") == 0)
            journal.dirs.push_back(line.substr(4));
        else if (line.compare(0, 5, "file ") == 0)
            journal.files.push_back(line.substr(5));
    }
    if (!underRoot(journal.target, root) || journal.staging != stagingFor(journal.target)) return false;
    for (const std::string& dir : journal.dirs)
        if (!staysInside(dir)) return false;
    for (const std::string& file : journal.files)
        if (!staysInside(file)) return false;
    return true;
}

// ---- moving into place ----

// Every file of a committed journal is in one of three places: staged (new), in the target
// (old before its move, new after), or kept (old, moved aside for the new). Each step below
// is one rename, and each pass finds where it stopped, so a kill at any point is finished by
// the pass the next launch runs.

bool renameLogged(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    engine::log("can not move %s to %s: %s", from.c_str(), to.c_str(), strerror(errno));
    return false;
}

// Forward: each staged file to the target, the file it replaces kept aside first.
bool moveIn(const Journal& journal) {
    const std::string kept = keptFor(journal.target);
    bool first = true;
    for (const std::string& name : journal.files) {
        const std::string from = journal.staging + name;
        const std::string to = journal.target + name;
        if (!existsAt(from)) continue;  // moved before a kill
        if (!makeParents(journal.storage, journal.target, name, engine::ZipReader::logToEngine)) {
            engine::log("can not move %s to %s", from.c_str(), to.c_str());
            return false;
        }
        if (existsAt(to) && !existsAt(kept + name)) {
            if (!makeParents(journal.storage, kept, name, engine::ZipReader::logToEngine) || !renameLogged(to, kept + name))
                return false;
        }
        if (!renameLogged(from, to)) return false;
        if (first) PackageInstall::holdForTest("move");
        first = false;
    }
    return true;
}

// Backward, after a move failed: each new file back to the staging, each kept one back to
// the target, in the reverse order, so the target holds only old files again.
bool moveBack(const Journal& journal) {
    const std::string kept = keptFor(journal.target);
    bool ok = true;
    for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it) {
        const std::string staged = journal.staging + *it;
        const std::string target = journal.target + *it;
        if (!PackageInstall::linkOnTheWay(journal.storage, target).empty() ||
            !PackageInstall::linkOnTheWay(journal.storage, kept + *it).empty()) {
            engine::log("can not move %s back: a symbolic link is on the way", target.c_str());
            ok = false;
            continue;
        }
        if (!existsAt(staged) && existsAt(target))
            ok = makeParents(journal.storage, journal.staging, *it, engine::ZipReader::logToEngine) &&
                 renameLogged(target, staged) && ok;
        if (existsAt(kept + *it)) ok = renameLogged(kept + *it, target) && ok;
    }
    return ok;
}

// Puts a committed install in place, or, when a move fails, takes back the moves made:
// the target never keeps a mix of old and new files. The staging, the kept files and the
// journal are removed once either is done; when even the way back fails, the journal stays
// and the next launch tries again. True when the new files are in place.
bool completeInstall(const std::string& journalPath, const Journal& journal) {
    std::string why;
    bool ok = PackageInstall::makeDirectories(journal.storage, journal.target, why);
    if (!ok) engine::log("can not create directory %s: %s", journal.target.c_str(), why.c_str());
    for (const std::string& dir : journal.dirs)
        if (ok && !PackageInstall::makeDirectories(journal.storage, journal.target + dir, why)) {
            engine::log("can not create directory %s: %s", (journal.target + dir).c_str(), why.c_str());
            ok = false;
        }
    ok = ok && moveIn(journal);
    if (!ok) {
        if (!moveBack(journal)) {
            engine::log("can not restore the old files of %s; the next launch tries again", journal.target.c_str());
            return false;
        }
        engine::log("the install into %s was taken back; the old files are in place", journal.target.c_str());
    }
    removeTree(journal.staging);
    removeTree(keptFor(journal.target));
    remove(journalPath.c_str());
    return ok;
}

// Writes the entries under the staging directory, checking names, CRCs and full writes,
// each worker of the extraction into a file of its own; gives up between two chunks once
// `stopped` is set. The directories are made in archive order, before any data.
class StagingSink : public engine::ZipReader::ParallelSink {
public:
    StagingSink(Journal& journal, const std::atomic<bool>& stopped, unsigned workers)
        : _journal(journal), m_stopped(stopped), _workers(workers) {}

    bool directory(const engine::ZipReader::EntryInfo& info, const LogLine& lines) override {
        if (m_stopped.load() || !accept(info.name, true, lines)) return false;
        const std::string path = _journal.staging + info.name;
        std::string why;
        if (!makeParents(_journal.storage, _journal.staging, info.name, lines) ||
            !PackageInstall::makeDirectories(_journal.storage, path, why)) {
            lines("can not create directory " + path + (why.empty() ? "" : ": " + why));
            return false;
        }
        _journal.dirs.push_back(info.name);
        return true;
    }
    bool prepare(const engine::ZipReader::EntryInfo& info, const LogLine& lines) override {
        if (m_stopped.load()) return false;
        return accept(info.name, false, lines) && makeParents(_journal.storage, _journal.staging, info.name, lines);
    }
    bool begin(unsigned worker, size_t, const engine::ZipReader::EntryInfo& info, const LogLine& lines) override {
        if (m_stopped.load()) return false;
        Worker& w = _workers[worker];
        w.close();  // left open by an entry that failed
        w.name = info.name;
        w.path = _journal.staging + info.name;
        engine::ConfinedPath confined(_journal.storage, nameBelow(_journal.storage, w.path));
        w.out = confined.fopenForWriting("wb");
        if (!w.out) {
            lines("can not open destination file " + w.path + ": " + confined.reason());
            return false;
        }
        setvbuf(w.out, w.buffer.data(), _IOFBF, w.buffer.size());  // whole chunks per write, not 4 KB steps
        return true;
    }
    bool data(unsigned worker, const uint8_t* bytes, size_t length, const LogLine& lines) override {
        if (m_stopped.load()) return false;
        Worker& w = _workers[worker];
        if (fwrite(bytes, 1, length, w.out) != length) return failWrite(w, lines);
        return true;
    }
    bool end(unsigned worker, size_t entry, const LogLine& lines) override {
        // No fsync: the install is guarded against the process dying, whose written data
        // the system keeps; syncing every file would double the cost of an install.
        Worker& w = _workers[worker];
        FILE* out = w.out;
        w.out = nullptr;
        if (fclose(out) != 0) return failWrite(w, lines);
        {
            std::lock_guard<std::mutex> lock(_stagedMutex);
            _staged[entry] = w.name;
        }
        if (!_oneStaged.exchange(true)) PackageInstall::holdForTest("unpack");
        return true;
    }

    // The staged files, in archive order, into the journal.
    void addStagedTo(Journal& journal) {
        std::lock_guard<std::mutex> lock(_stagedMutex);
        for (auto& staged : _staged) journal.files.push_back(std::move(staged.second));
        _staged.clear();
    }

private:
    static constexpr size_t kBuffer = 1 << 16;
    // The file a worker writes, with its buffer.
    struct Worker {
        Worker() : buffer(kBuffer) {}
        ~Worker() { close(); }
        Worker(const Worker&) = delete;
        Worker& operator=(const Worker&) = delete;
        void close() {
            if (out) fclose(out);
            out = nullptr;
        }
        FILE* out = nullptr;
        std::string name, path;
        std::vector<char> buffer;
    };

    bool accept(const std::string& name, bool asDirectory, const LogLine& lines) {
        if (!staysInside(name)) {
            lines("can not uncompress " + name + ": it names a place outside " + _journal.target);
            return false;
        }
        const std::string link = PackageInstall::linkOnTheWay(_journal.storage, _journal.target + name);
        if (!link.empty()) {
            lines("can not uncompress " + name + ": " + link + " is a symbolic link");
            return false;
        }
        if (blockedInTarget(_journal.target, name, asDirectory)) {
            lines("can not uncompress " + name + ": another kind of file is in its place in " + _journal.target);
            return false;
        }
        return true;
    }
    bool failWrite(Worker& w, const LogLine& lines) {
        lines("can not write destination file " + w.path);
        w.close();
        return false;
    }

    Journal& _journal;  // its dirs are added in order on the calling thread
    const std::atomic<bool>& m_stopped;
    std::vector<Worker> _workers;
    std::mutex _stagedMutex;  // guards _staged
    std::map<size_t, std::string> _staged;  // entry index: name
    std::atomic<bool> _oneStaged{false};
};

// Workers of an unpack: inflating is most of its cost, and entries inflate independently.
unsigned unpackWorkers() { return std::max(1u, std::min(4u, spareProcessors())); }

}  // namespace

PackageInstall::PackageInstall(std::string patchRoot)
    : m_patchRoot(std::move(patchRoot)), m_keys(UpdateKeys::fromProfile()) {}

bool PackageInstall::decode(const std::string& source, const std::string& target, const Package& package) {
    MappedFile bytes;
    if (!bytes.open(source)) {
        engine::log("can not read downloaded file %s", source.c_str());
        return false;
    }
    if (sodium_init() < 0) {
        engine::log("can not start libsodium to check %s", package.file.c_str());
        return false;
    }
    const UpdateKeys& keys = m_keys;
    const std::string& sign = game::xxteaSign();
    const bool encrypted = engine::Xxtea::hasSign(bytes.data(), bytes.size(), sign);
    // The digest, the signature and the decryption each read the whole mapping: the last
    // two run beside the digest, and the verdicts are taken in this order.
    std::vector<uint8_t> plain;  // a rejected decryption leaves it empty: the unpack then fails to open it
    bool verified = false;
    const bool beside = spareProcessors() >= 3;  // the caller and two more
    Beside decryption(encrypted, beside, [&] {
        engine::Xxtea::decodeContent(bytes.data(), bytes.size(), game::xxteaKey(), sign, plain);
    });
    Beside verification(keys.configured() && keys.usable() && !package.sig.empty(), beside,
                        [&] { verified = keys.verify(bytes.data(), bytes.size(), package.sig); });
    if (!package.sha256.empty()) {
        unsigned char expected[crypto_hash_sha256_BYTES];
        unsigned char actual[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(actual, bytes.data(), bytes.size());
        if (!decodeHex(package.sha256, expected, sizeof expected) ||
            sodium_memcmp(expected, actual, sizeof actual) != 0) {
            engine::log("package %s does not match its sha256", package.file.c_str());
            return false;
        }
    }
    if (keys.configured()) {
        if (!keys.usable()) {
            engine::log("update_pubkey is not an Ed25519 public key in hex; package %s refused", package.file.c_str());
            return false;
        }
        if (package.sig.empty()) {
            engine::log("package %s carries no valid signature", package.file.c_str());
            return false;
        }
        verification.wait();
        if (!verified) {
            engine::log("package %s fails its signature check", package.file.c_str());
            return false;
        }
    }
    if (stopped()) {
        engine::log("the install of %s was stopped", package.file.c_str());
        return false;
    }
    // A link in the file's own place is removed below, as a link; one on the way in the
    // writable directory refuses the file (a caller's own place elsewhere is its own).
    const std::string storage = storageOf(m_patchRoot);
    const std::string parent = target.substr(0, target.rfind('/'));
    const std::string linked = nameBelow(storage, parent).empty() ? std::string() : linkOnTheWay(storage, parent);
    if (!linked.empty()) {
        engine::log("can not write decoded file %s: %s is a symbolic link", target.c_str(), linked.c_str());
        return false;
    }
    remove(target.c_str());  // a leftover of an earlier failed install
    bool ok;
    if (encrypted) {
        decryption.wait();
        ok = writeBytes(target, plain.data(), plain.size());
    } else {
        // A plain ZIP is used as downloaded: a second name for the same bytes, or a copy
        // where the file system has no hard links.
        ok = link(source.c_str(), target.c_str()) == 0 || writeBytes(target, bytes.data(), bytes.size());
    }
    if (!ok) engine::log("can not write decoded file %s", target.c_str());
    return ok;
}

bool PackageInstall::unpack(const std::string& zipPath, const std::string& targetDir) {
    const std::string staging = stagingFor(targetDir);
    if (!underRoot(targetDir, m_patchRoot)) {
        engine::log("can not uncompress into %s: it is not under %s", targetDir.c_str(), m_patchRoot.c_str());
        return false;
    }
    std::unique_ptr<engine::ZipReader> zip = engine::ZipReader::openFile(zipPath);
    if (!zip) {
        engine::log("can not open downloaded zip file %s", zipPath.c_str());
        return false;
    }
    uint64_t count = 0;
    if (!zip->entryCount(count)) {
        engine::log("can not read file global info of %s", zipPath.c_str());
        return false;
    }
    const std::string journalPath = m_patchRoot + kJournalName;
    Journal journal;
    journal.storage = storageOf(m_patchRoot);
    journal.target = targetDir;
    journal.staging = staging;
    // Nothing is removed or written through a link on the way to the target, its staging
    // or its kept files (they share their parents); a link in their own place is removed
    // as a link.
    const std::string link = linkOnTheWay(journal.storage, besideTarget(targetDir, ""));
    if (!link.empty()) {
        engine::log("can not uncompress into %s: %s is a symbolic link", targetDir.c_str(), link.c_str());
        return false;
    }
    // The journal names the staging before it exists, so a kill from here on leaves
    // nothing that the next launch does not remove. Old files kept by an install that
    // completed are no longer anyone's.
    removeTree(staging);
    removeTree(keptFor(targetDir));
    std::string why;
    if (!writeJournal(journalPath, journal) || !makeDirectories(journal.storage, staging, why)) {
        engine::log("can not prepare the staging directory %s %s", staging.c_str(), why.c_str());
        removeTree(staging);
        remove(journalPath.c_str());
        return false;
    }
    engine::log("start uncompressing");
    bool ok;
    {
        const unsigned workers = unpackWorkers();
        StagingSink sink(journal, m_stopped, workers);
        ok = zip->extractParallel(sink, workers, 65535, kCopyChunk) && !stopped();
        sink.addStagedTo(journal);
    }
    zip.reset();
    if (!ok && stopped()) engine::log("the install into %s was stopped", targetDir.c_str());
    if (ok) {
        journal.committed = true;
        ok = writeJournal(journalPath, journal);
        if (!ok) engine::log("can not write the install journal %s", journalPath.c_str());
    }
    if (!ok) {
        removeTree(staging);
        remove(journalPath.c_str());
        return false;
    }
    PackageInstall::holdForTest("commit");
    if (!completeInstall(journalPath, journal)) return false;
    engine::log("end uncompressing");
    return true;
}

void PackageInstall::recover(const std::string& storagePath) {
    const std::string root = storagePath + "patch/";
    const std::string journalPath = root + kJournalName;
    if (!existsAt(journalPath)) return;
    Journal journal;
    journal.storage = storagePath;
    if (!readJournal(journalPath, root, journal)) {
        engine::log("discarding the install journal %s: it is not one this game wrote", journalPath.c_str());
        remove(journalPath.c_str());
        return;
    }
    const std::string link = linkOnTheWay(storagePath, besideTarget(journal.target, ""));
    if (!link.empty()) {
        engine::log("discarding the install journal %s: %s is a symbolic link", journalPath.c_str(), link.c_str());
        remove(journalPath.c_str());
        return;
    }
    if (!journal.committed) {
        engine::log("discarding the unfinished install into %s", journal.target.c_str());
        removeTree(journal.staging);
        remove(journalPath.c_str());
        return;
    }
    engine::log("completing the install into %s", journal.target.c_str());
    completeInstall(journalPath, journal);
}

std::string PackageInstall::linkOnTheWay(const std::string& storagePath, const std::string& path) {
    const std::string name = nameBelow(storagePath, path);
    if (name.empty()) return path;  // not below it: as good as a link elsewhere
    for (size_t slash = 0;;) {
        slash = name.find('/', slash);
        const std::string sofar = storagePath + name.substr(0, slash);
        struct stat st;
        if (lstat(sofar.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return sofar;
        if (slash == std::string::npos) return std::string();
        ++slash;
    }
}

bool PackageInstall::makeDirectories(const std::string& storagePath, const std::string& dir, std::string& why) {
    const std::string name = nameBelow(storagePath, dir);
    if (name.empty()) {
        why = "it is not below " + storagePath;
        return false;
    }
    engine::ConfinedPath path(storagePath, name);
    if (path.makeDirectories()) return true;
    why = path.reason();
    return false;
}

bool PackageInstall::isTrustedArchive(const std::string& storagePath, const std::string& path) {
    const UpdateKeys keys = UpdateKeys::fromProfile();
    if (!keys.configured()) return true;
    if (storagePath.empty() || path.compare(0, storagePath.size(), storagePath) != 0) return true;  // the app's own
    MappedFile archive;
    const std::string signature = engine::FileUtils::getInstance()->getStringFromFile(path + kArchiveSignatureSuffix);
    if (!archive.open(path) || signature.empty() || signature.size() > kMaxArchiveSignature ||
        !keys.verifyArchive(archive.data(), archive.size(), signature)) {
        engine::log("%s was not installed by a signed package; it is not loaded", path.c_str());
        return false;
    }
    return true;
}

void PackageInstall::holdForTest(const char* point) {
    static const char* const wanted = getenv("VALDOR_TEST_HOLD_AT");
    if (!wanted || strcmp(wanted, point) != 0) return;
    engine::log("holding at %s", point);
    // With VALDOR_TEST_HOLD_UNTIL naming a file, the hold ends once that file exists.
    static const char* const until = getenv("VALDOR_TEST_HOLD_UNTIL");
    for (int waited = 0; !until || waited < 1200; ++waited) {
        if (until && existsAt(until)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
