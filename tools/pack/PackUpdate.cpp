// `valdor-pack update` and `valdor-pack keygen`. Everything is built in memory first; then
// the packages are written, the version file's signature and the version file last, so a
// server never lists a package that is not there; a failed write removes what this run
// wrote. Single-threaded.
#include "PackUpdate.h"

#include <sodium.h>
#include <sys/stat.h>
#include <tinyxml2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "PackOutput.h"
#include "update/UpdateKeys.h"
#include "update/VersionFileTrust.h"

namespace pack {

namespace {

// Turns directories into ZIP packages, describes them in an XML version file and can sign both
// with an Ed25519 key, which a second command creates. packUpdate reads its arguments into
// VersionGroup records that hold Package records in the order given. buildPackage then fills the
// bytes of each package, and versionXml takes sizes, digests and signatures from those bytes, so
// it has to run afterwards. The secret key stays in one buffer of packUpdate and is lent to the
// helpers as a pointer, where null means an unsigned run. Both commands start libsodium before
// they use it.
const char* const kUsage =
    "       valdor-pack update OUT_DIR [--encrypt] [--sign SECRET_KEY_FILE] [--digests]\n"
    "                          [--name version.xml] [--verison N] [--expires DAYS]\n"
    "                          [--version V] {--patch|--revision} DIR --file NAME --release N\n"
    "                          [--sub-release N] [--svn N] [--type N] [--encrypt] ...\n"
    "       valdor-pack keygen SECRET_KEY_FILE PUBLIC_KEY_FILE\n";

// One --patch or --revision of the command line. The parser fills all but `bytes`, which stays
// empty until buildPackage runs. `kind` is also the name of the XML element, so it must stay a
// valid one.
struct Package {
    std::string kind;  // "patch" or "revision"
    std::string dir;
    std::string file;
    // Kept apart from `release` because 0 is a number the user may give; without the flag, a
    // missing --release would look the same as --release 0.
    bool hasRelease = false;
    unsigned long release = 0, subRelease = 0, svn = 0, type = 0;
    bool encrypt = false;
    std::vector<uint8_t> bytes;  // the package as served
};

// One <version> element and its packages. The value stays 0 when packages are given with no
// --version before them.
struct VersionGroup {
    unsigned long value = 0;
    std::vector<Package> packages;
};

int fail(const std::string& message) {
    fprintf(stderr, "valdor-pack: %s\n", message.c_str());
    return 1;
}

int badUsage(const std::string& message) {
    fprintf(stderr, "valdor-pack: %s\nusage:\n%s", message.c_str(), kUsage);
    return 2;
}

// Accepts plain decimal digits up to 4294967295. The test of the first character is needed because
// strtoull itself skips blanks and takes a sign: "-1" would come back as a huge value. "12x" fails
// since `end` stops at the x, and "010" is ten, as the base is fixed. `out` is left alone on
// failure.
bool parseNumber(const std::string& text, unsigned long& out) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long value = strtoull(text.c_str(), &end, 10);
    // errno catches values too large even for unsigned long long. The 32-bit limit keeps the casts
    // to unsigned in versionXml from losing digits.
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return false;
    out = static_cast<unsigned long>(value);
    return true;
}

// A server-relative name that stays inside OUT_DIR.
bool safeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.back() == '/') return false;
    size_t start = 0;
    for (;;) {
        // Checks the name one part at a time: "a/b.zip" passes, while "a//b.zip", "./a" and
        // "a/../b" fail. Refusing empty and "." parts also means a file has one accepted spelling,
        // which the search for duplicate names in packUpdate relies on.
        size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// Drops blanks and line ends around the text, such as the newline packKeygen puts after the key.
// Input of blanks alone gives an empty string.
std::string trim(const std::vector<uint8_t>& bytes) {
    std::string text(bytes.begin(), bytes.end());
    size_t b = text.find_first_not_of(" \t\r\n");
    size_t e = text.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}

std::string hexOf(const unsigned char* data, size_t length) {
    // Two digits a byte and one more for the terminating zero that sodium_bin2hex writes: a
    // 32-byte digest needs 65 chars.
    std::vector<char> hex(length * 2 + 1);
    sodium_bin2hex(hex.data(), hex.size(), data, length);
    return std::string(hex.data());
}

bool readSecretKey(const std::string& path, unsigned char* key, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes, error)) return false;
    std::string hex = trim(bytes);
    size_t written = 0;
    // With no ignore list and no end pointer, sodium_hex2bin fails on any character that is not a
    // hex digit. A key that is too short still decodes without an error, so the count of written
    // bytes has to be compared as well.
    if (sodium_hex2bin(key, crypto_sign_SECRETKEYBYTES, hex.data(), hex.size(), nullptr, &written, nullptr) != 0 ||
        written != crypto_sign_SECRETKEYBYTES) {
        error = path + ": not an Ed25519 secret key (" + std::to_string(crypto_sign_SECRETKEYBYTES * 2) +
                " hex digits, as written by valdor-pack keygen)";
        return false;
    }
    return true;
}

// A detached signature, so the data itself stays unchanged. The 64 signature bytes become 88
// base64 characters with padding. Ed25519 is deterministic: the same data and key give the same
// text on every run. No newline is added here; callers that write a file of its own append one.
std::string base64Signature(const uint8_t* data, size_t size, const unsigned char* secretKey) {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, data, size, secretKey);
    char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
    return b64;
}

bool isScriptArchive(const std::string& name) {
    // Case matters, and the name must be longer than the suffix: "main.ccz" counts, a bare ".ccz"
    // does not.
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".ccz") == 0;
}

// With `secretKey`, each script archive (".ccz") gets its signature beside it, NAME.sig,
// which the game checks before it loads the archive.
bool buildPackage(Package& p, const unsigned char* secretKey, std::string& error) {
    std::vector<std::string> names;
    if (!listFiles(p.dir, "", names, error)) return false;
    // An empty directory is taken as an error instead of giving a ZIP without entries.
    if (names.empty()) {
        error = p.dir + ": no files to pack";
        return false;
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    for (const std::string& name : names) {
        std::vector<uint8_t> bytes;
        if (!readFile(p.dir + "/" + name, bytes, error)) return false;
        if (secretKey && isScriptArchive(name)) {
            // The signature covers the statement that UpdateKeys derives from the archive, not the
            // raw archive bytes. It has to be made before `bytes` is moved into the entries below.
            const std::string statement = UpdateKeys::archiveStatement(bytes.data(), bytes.size());
            const std::string sig =
                base64Signature(reinterpret_cast<const uint8_t*>(statement.data()), statement.size(), secretKey) + "\n";
            entries.emplace_back(name, std::move(bytes));
            entries.emplace_back(name + ".sig", std::vector<uint8_t>(sig.begin(), sig.end()));
        } else {
            entries.emplace_back(name, std::move(bytes));
        }
    }
    if (secretKey) {
        // A directory that already holds "main.ccz.sig" beside "main.ccz" would give two entries
        // of one name, the generated one and the one from disk. The set finds the second and stops
        // the run. Without a key nothing is generated, so such a file is packed like any other.
        std::set<std::string> seen;
        for (const auto& entry : entries)
            if (!seen.insert(entry.first).second) {
                error = p.dir + "/" + entry.first + ": the packer writes a signed archive's signature itself";
                return false;
            }
    }
    std::vector<uint8_t> zip;
    if (!buildZip(entries, zip, error)) {
        error = p.file + ": " + error;
        return false;
    }
    // The size is written to the XML as a 32-bit number, so a larger ZIP would be listed with a
    // wrong size.
    if (zip.size() > 0xFFFFFFFFull) {
        error = p.file + ": larger than 4 GiB, which the version file can not describe";
        return false;
    }
    // Encryption comes after zipping, and `bytes` holds the result. The size, digest and signature
    // in the version file therefore describe the encrypted form, the one that is downloaded.
    p.bytes = p.encrypt ? encrypt(zip) : std::move(zip);
    return true;
}

// `expires` is "" for a file that never expires.
std::string versionXml(const std::vector<VersionGroup>& groups, unsigned long verison, const std::string& expires,
                       bool digests, const unsigned char* secretKey) {
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration());
    tinyxml2::XMLElement* root = doc.NewElement("update");
    // "verison" (and --verison) is spelled so: UpdateEngine reads the attribute by this name.
    root->SetAttribute("verison", static_cast<unsigned>(verison));
    if (!expires.empty()) root->SetAttribute("expires", expires.c_str());
    doc.InsertEndChild(root);
    for (const VersionGroup& g : groups) {
        tinyxml2::XMLElement* version = doc.NewElement("version");
        version->SetAttribute("value", static_cast<unsigned>(g.value));
        root->InsertEndChild(version);
        for (const Package& p : g.packages) {
            tinyxml2::XMLElement* e = doc.NewElement(p.kind.c_str());
            e->SetAttribute("release", static_cast<unsigned>(p.release));
            e->SetAttribute("sub_release", static_cast<unsigned>(p.subRelease));
            e->SetAttribute("size", static_cast<unsigned>(p.bytes.size()));
            e->SetAttribute("type", static_cast<unsigned>(p.type));
            e->SetAttribute("svn_release", static_cast<unsigned>(p.svn));
            e->SetAttribute("file", p.file.c_str());
            // Signing implies digests, so --digests matters only for an unsigned run. Without
            // either, the package element has neither sha256 nor sig.
            if (digests || secretKey) {
                unsigned char digest[crypto_hash_sha256_BYTES];
                crypto_hash_sha256(digest, p.bytes.data(), p.bytes.size());
                e->SetAttribute("sha256", hexOf(digest, sizeof digest).c_str());
            }
            if (secretKey) e->SetAttribute("sig", base64Signature(p.bytes.data(), p.bytes.size(), secretKey).c_str());
            version->InsertEndChild(e);
        }
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    return std::string(printer.CStr());
}

}  // namespace

const char* updateUsage() { return kUsage; }

// Works in stages: parse, check the whole set of packages, build everything in memory, then write.
// Usage errors return 2 before any directory or key is read.
int packUpdate(std::vector<std::string> args) {
    // The leading dash is refused so that a forgotten OUT_DIR does not turn the first option into
    // a directory name.
    if (args.empty() || args[0].empty() || args[0][0] == '-') return badUsage("update: OUT_DIR comes first");
    // sodium_init returns 1 when the library was started before, so only a negative result is a
    // failure.
    if (sodium_init() < 0) return fail("can not start libsodium");
    const std::string outDir = args[0];
    std::string keyFile, versionName = "version.xml";
    bool encryptAll = false, digests = false, expiring = false;
    unsigned long verison = 0, expiresDays = 0;
    std::vector<VersionGroup> groups;
    // The package that --file, --release and the like apply to. It points into a vector that may
    // move when it grows, so it is set again after each added package and cleared when a group is
    // added.
    Package* current = nullptr;

    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and moves `i` past it. `a` was bound before that, so it still
        // names the option in error messages.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        auto number = [&](unsigned long& out) {
            std::string text;
            if (!value(text)) return false;
            return parseNumber(text, out);
        };
        std::string text;
        if (a == "--encrypt") {
            // After a package the flag concerns that package alone. With no current package it
            // becomes the default for those that follow: in "--patch A --version 2 --encrypt
            // --patch B" only B is encrypted.
            if (current) current->encrypt = true;
            else encryptAll = true;
        } else if (a == "--digests") {
            digests = true;
        } else if (a == "--sign") {
            if (!value(keyFile)) return badUsage("--sign needs a key file");
        } else if (a == "--name") {
            if (!value(versionName) || !safeName(versionName)) return badUsage("--name needs a plain file name");
        } else if (a == "--verison") {
            if (!number(verison)) return badUsage("--verison needs a number");
        } else if (a == "--expires") {
            if (!number(expiresDays) || expiresDays > 36500) return badUsage("--expires needs a number of days");
            // A flag of its own, since --expires 0 is accepted and means the time of the run,
            // while no --expires means no limit.
            expiring = true;
        } else if (a == "--version") {
            VersionGroup g;
            if (!number(g.value)) return badUsage("--version needs a number");
            groups.push_back(g);
            current = nullptr;
        } else if (a == "--patch" || a == "--revision") {
            if (groups.empty()) groups.emplace_back();
            Package p;
            p.kind = a.substr(2);
            p.encrypt = encryptAll;
            if (!value(p.dir)) return badUsage(a + " needs a directory");
            groups.back().packages.push_back(p);
            current = &groups.back().packages.back();
        } else if (a == "--file" || a == "--release" || a == "--sub-release" || a == "--svn" || a == "--type") {
            if (!current) return badUsage(a + " belongs after --patch DIR or --revision DIR");
            bool ok = true;
            if (a == "--file") ok = value(current->file) && safeName(current->file);
            else if (a == "--release") ok = current->hasRelease = number(current->release);
            else if (a == "--sub-release") ok = number(current->subRelease);
            else if (a == "--svn") ok = number(current->svn);
            else ok = number(current->type);
            if (!ok) return badUsage(a + (a == "--file" ? " needs a relative name inside OUT_DIR" : " needs a number"));
        } else {
            return badUsage("unknown update option '" + a + "'");
        }
    }

    // Both names are reserved from the start, even in an unsigned run, so no package can take the
    // place of the version file or its signature.
    std::set<std::string> names{versionName, versionName + ".sig"};
    size_t count = 0;
    for (const VersionGroup& g : groups)
        for (const Package& p : g.packages) {
            ++count;
            if (p.file.empty()) return badUsage(p.dir + ": the package needs --file NAME");
            if (!p.hasRelease) return badUsage(p.file + ": the package needs --release N");
            if (!names.insert(p.file).second) return badUsage(p.file + ": named twice (or as the version file)");
        }
    // A --version without packages is accepted and gives an empty version element.
    if (count == 0 && groups.empty()) return badUsage("update: no --patch, --revision or --version given");

    std::string error;
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    if (!keyFile.empty() && !readSecretKey(keyFile, secretKey, error)) return fail(error);
    for (VersionGroup& g : groups)
        for (Package& p : g.packages)
            if (!buildPackage(p, keyFile.empty() ? nullptr : secretKey, error)) return fail(error);
    // Whole days of 86400 seconds from now: --expires 30 adds 2592000 seconds.
    const std::string expires =
        expiring ? VersionFileTrust::formatUtc(time(nullptr) + static_cast<time_t>(expiresDays) * 86400) : "";
    const std::string xml = versionXml(groups, verison, expires, digests, keyFile.empty() ? nullptr : secretKey);
    // The game checks these exact bytes against the signature served beside them.
    const std::string signature =
        keyFile.empty() ? ""
                        : base64Signature(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), secretKey) + "\n";
    // The last signature is made, so the key is wiped before the slower work of writing files
    // begins.
    sodium_memzero(secretKey, sizeof secretKey);

    std::vector<std::string> written;
    auto undo = [&] {
        for (const std::string& path : written) remove(path.c_str());
    };
    for (const VersionGroup& g : groups)
        for (const Package& p : g.packages) {
            const std::string path = outDir + "/" + p.file;
            // The bytes are in their final form, hence `false` for encrypt: encrypting here would
            // no longer match the size, digest and signature in the XML. The comma runs undo first
            // and returns the 1 from fail.
            if (!writeOutput(path, p.bytes, false, error)) return undo(), fail(error);
            // Added only after success, so undo removes just the files this run put in place.
            written.push_back(path);
        }
    if (!signature.empty()) {
        const std::string path = outDir + "/" + versionName + ".sig";
        if (!writeOutput(path, std::vector<uint8_t>(signature.begin(), signature.end()), false, error))
            return undo(), fail(error);
        written.push_back(path);
    }
    if (!writeOutput(outDir + "/" + versionName, std::vector<uint8_t>(xml.begin(), xml.end()), false, error))
        return undo(), fail(error);
    return 0;
}

int packKeygen(std::vector<std::string> args) {
    if (args.size() != 2) return badUsage("keygen needs SECRET_KEY_FILE PUBLIC_KEY_FILE");
    if (sodium_init() < 0) return fail("can not start libsodium");
    struct stat st;
    // Both paths are checked before a key is made, so an existing public key file stops the run
    // before a new secret key is written.
    for (const std::string& path : args)
        if (stat(path.c_str(), &st) == 0) return fail(path + ": exists already; a key is never overwritten");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    std::string secretHex = hexOf(sk, sizeof sk) + "\n";
    sodium_memzero(sk, sizeof sk);
    std::string publicHex = hexOf(pk, sizeof pk);
    std::string error;
    // Only the owner may read the secret key: the temporary file is made under this mask.
    mode_t old = umask(077);
    bool ok = writeOutput(args[0], std::vector<uint8_t>(secretHex.begin(), secretHex.end()), false, error);
    // Restored before the public key is written, which gets the usual permissions.
    umask(old);
    sodium_memzero(&secretHex[0], secretHex.size());
    if (!ok) return fail(error);
    std::string line = publicHex + "\n";
    if (!writeOutput(args[1], std::vector<uint8_t>(line.begin(), line.end()), false, error)) {
        // A secret key without its public half is not left behind, and a new run with the same
        // paths would otherwise stop at the existence check.
        remove(args[0].c_str());
        return fail(error);
    }
    printf("update_pubkey %s\n", publicHex.c_str());
    return 0;
}

}  // namespace pack
