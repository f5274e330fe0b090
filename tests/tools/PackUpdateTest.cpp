// valdor-pack update and keygen as a child process: what the version file says about the
// packages it wrote, signatures that verify with the printed key, and failures that name
// the file and leave no output behind.
#include <gtest/gtest.h>
#include <sodium.h>
#include <tinyxml2.h>

#include <sys/stat.h>

#include <cstring>
#include <map>

#include "app/GameSecrets.h"
#include "engine/io/Xxtea.h"
#include "engine/io/ZipReader.h"
#include "support/TestSupport.h"
#include "update/UpdateKeys.h"
#include "update/VersionFileTrust.h"

using namespace testing_support;

namespace {

// Lists the regular files below `dir` by running find. Only stdout is read, so a directory that
// does not exist gives an empty list, which the failure cases below rely on because `out` may
// never have been created. The order is whatever find reports, so compare whole lists only when at
// most one file is expected.
std::vector<std::string> filesIn(const std::string& dir) {
    ProcessResult r = run({"/usr/bin/find", dir, "-type", "f"});
    return lines(r.out);
}

// Decodes hex text into exactly `length` bytes. Spaces and newlines are skipped, so a key file can
// be passed with its line end; with no end pointer given, any other trailing character makes
// sodium_hex2bin fail. The checks are EXPECT because a gtest ASSERT cannot return from a function
// that yields a value. After a failure the caller still gets a buffer of `length` bytes.
std::vector<uint8_t> unhex(const std::string& hex, size_t length) {
    std::vector<uint8_t> out(length);
    size_t written = 0;
    EXPECT_EQ(0, sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), " \n", &written, nullptr));
    EXPECT_EQ(length, written);
    return out;
}

}  // namespace

// One command line builds three packages under two version elements, then each claim of the
// version file is checked against the bytes on disk, using libsodium directly for digests and
// signatures.
TEST(PackUpdate, VersionFileDescribesSignedPackages) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    ASSERT_GE(sodium_init(), 0);
    TempDir dir;
    writeFile(dir / "a/res/x.txt", "x");
    writeFile(dir / "a/res/game.ccz", "a script archive");
    writeFile(dir / "a/top.txt", "top");
    writeFile(dir / "b/y.txt", "y");
    ProcessResult k = run({packPath(), "keygen", dir / "k.sk", dir / "k.pk"});
    ASSERT_EQ(0, k.exitCode) << k.err;
    struct stat st;
    ASSERT_EQ(0, stat((dir / "k.sk").c_str(), &st));
    // The mask drops the file type bits and leaves the permissions: the secret key must be
    // readable and writable by its owner alone.
    EXPECT_EQ(0600u, st.st_mode & 0777);

    // Taken before the tool starts, as the lower bound for the expiry time it computes from its
    // own clock.
    const time_t packed = time(nullptr);
    // The order of arguments matters. Each --patch or --revision opens a package, and the options
    // after it describe that one; --version applies to the packages that follow it. So a.zip and
    // b.zip fall under version 0 and c.zip under version 3.
    ProcessResult p = run({packPath(), "update", dir / "out", "--sign", dir / "k.sk", "--expires", "7", "--name", "v.xml", "--version",
                           "0", "--patch", dir / "a", "--file", "sub/a.zip", "--release", "4", "--sub-release", "12",
                           "--svn", "1001", "--type", "1", "--revision", dir / "b", "--encrypt", "--file", "b.zip",
                           "--release", "331", "--version", "3", "--patch", dir / "b", "--file", "c.zip", "--release",
                           "9"});
    ASSERT_EQ(0, p.exitCode) << p.err;

    tinyxml2::XMLDocument doc;
    ASSERT_EQ(tinyxml2::XML_SUCCESS, doc.LoadFile((dir / "out/v.xml").c_str()));
    const tinyxml2::XMLElement* root = doc.RootElement();
    // The fallback of -1 matches no expected value, so a missing attribute fails instead of
    // passing as 0. The other IntAttribute checks use it the same way.
    EXPECT_EQ(0, root->IntAttribute("verison", -1));
    const tinyxml2::XMLElement* v0 = root->FirstChildElement("version");
    const tinyxml2::XMLElement* v3 = v0->NextSiblingElement("version");
    ASSERT_NE(nullptr, v3);
    EXPECT_EQ(0, v0->IntAttribute("value", -1));
    EXPECT_EQ(3, v3->IntAttribute("value", -1));

    const std::vector<uint8_t> key = unhex(readFile(dir / "k.pk"), crypto_sign_PUBLICKEYBYTES);
    // keygen prints the public key as a ready profile entry. The file's text is compared
    // untrimmed, so both must end in the same way.
    EXPECT_EQ("update_pubkey " + readFile(dir / "k.pk"), k.out);

    // The version file's own signature, of its exact bytes, and its expiry in 7 days.
    const std::string xml = readFile(dir / "out/v.xml");
    // The signature file is one line of base64. Its newline has to go before decoding, since
    // sodium_base642bin is given no characters to ignore and would reject it.
    std::string versionSig = readFile(dir / "out/v.xml.sig");
    ASSERT_FALSE(versionSig.empty());
    EXPECT_EQ('\n', versionSig.back());
    versionSig.pop_back();
    unsigned char signature[crypto_sign_BYTES];
    size_t signatureLength = 0;
    ASSERT_EQ(0, sodium_base642bin(signature, sizeof signature, versionSig.data(), versionSig.size(), nullptr,
                                   &signatureLength, nullptr, sodium_base64_VARIANT_ORIGINAL));
    // Verified over the file as read from disk, not over the parsed document, because writing the
    // XML out again could change bytes.
    EXPECT_EQ(0, crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(xml.data()), xml.size(),
                                             key.data()));
    time_t expires = 0;
    ASSERT_TRUE(VersionFileTrust::parseUtc(root->Attribute("expires"), expires)) << root->Attribute("expires");
    // The tool read its clock somewhere between `packed` and now, so the expiry must lie between
    // those two times, each plus 7 * 86400 = 604800 seconds.
    EXPECT_GE(expires, packed + 7 * 86400);
    EXPECT_LE(expires, time(nullptr) + 7 * 86400);
    struct Expect {
        // Points into `doc`, which must outlive the table.
        const tinyxml2::XMLElement* e;
        const char* kind;
        std::string file;
        int release, sub, svn, type;
        bool encrypted;
        std::vector<std::string> entries;
    };
    // Options left out on the command line are expected as 0, such as sub_release for b.zip.
    // Directory b is packed twice, once encrypted and once plain, so the same content is checked
    // in both forms.
    const Expect expected[] = {
        {v0->FirstChildElement("patch"), "patch", "sub/a.zip", 4, 12, 1001, 1, false,
         {"res/game.ccz", "res/game.ccz.sig", "res/x.txt", "top.txt"}},
        {v0->FirstChildElement("revision"), "revision", "b.zip", 331, 0, 0, 0, true, {"y.txt"}},
        {v3->FirstChildElement("patch"), "patch", "c.zip", 9, 0, 0, 0, false, {"y.txt"}},
    };
    for (const Expect& x : expected) {
        SCOPED_TRACE(x.file);
        ASSERT_NE(nullptr, x.e);
        EXPECT_STREQ(x.kind, x.e->Name());
        EXPECT_EQ(x.file, x.e->Attribute("file"));
        EXPECT_EQ(x.release, x.e->IntAttribute("release", -1));
        EXPECT_EQ(x.sub, x.e->IntAttribute("sub_release", -1));
        EXPECT_EQ(x.svn, x.e->IntAttribute("svn_release", -1));
        EXPECT_EQ(x.type, x.e->IntAttribute("type", -1));
        const std::string bytes = readFile(dir / "out/" + x.file);
        // Size, digest and signature all describe the file as it is served, which for b.zip means
        // after encryption.
        EXPECT_EQ(bytes.size(), static_cast<size_t>(x.e->IntAttribute("size", -1)));

        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        EXPECT_EQ(std::vector<uint8_t>(digest, digest + sizeof digest),
                  unhex(x.e->Attribute("sha256"), crypto_hash_sha256_BYTES));
        const char* sig = x.e->Attribute("sig");
        ASSERT_NE(nullptr, sig);
        unsigned char signature[crypto_sign_BYTES];
        size_t length = 0;
        ASSERT_EQ(0, sodium_base642bin(signature, sizeof signature, sig, strlen(sig), nullptr, &length, nullptr,
                                       sodium_base64_VARIANT_ORIGINAL));
        EXPECT_EQ(0, crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(bytes.data()),
                                                 bytes.size(), key.data()));

        // The comparison covers the whole sign, so it is equal only if the package begins with it;
        // that must hold for b.zip and not for the other two.
        EXPECT_EQ(x.encrypted, bytes.compare(0, 8, game::xxteaSign()) == 0);
        std::vector<uint8_t> zip;
        // Run on plain packages too: decoding must succeed and yield a readable ZIP for them as
        // well.
        ASSERT_TRUE(engine::Xxtea::decodeContent(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                                 game::xxteaKey(), game::xxteaSign(), zip));
        auto reader = engine::ZipReader::openMemory(zip.data(), zip.size());
        ASSERT_TRUE(reader);
        // Keeps the archive's own order, which the `contents` map would lose by sorting.
        std::vector<std::string> names;
        std::map<std::string, std::string> contents;
        reader->forEachEntry([&](const engine::ZipReader::EntryInfo& info, std::vector<uint8_t>& data) {
            names.push_back(info.name);
            contents[info.name].assign(data.begin(), data.end());
            return true;
        });
        // Compares order as well as names, so an extra, missing or moved entry fails.
        // res/game.ccz.sig was not in the source directory; the packer added it.
        EXPECT_EQ(x.entries, names);
        // A script archive travels with its signature, which the game checks before loading it.
        if (contents.count("res/game.ccz")) {
            const std::string& archive = contents["res/game.ccz"];
            // Only a.zip holds a script archive, so this runs for one package. The check goes
            // through the game's own UpdateKeys, fed with the key file's text as keygen wrote it.
            EXPECT_TRUE(UpdateKeys(readFile(dir / "k.pk"))
                            .verifyArchive(reinterpret_cast<const uint8_t*>(archive.data()), archive.size(),
                                           contents["res/game.ccz.sig"]));
        }
    }
}

TEST(PackUpdate, FailuresNameTheFileAndLeaveNoOutput) {
    TempDir dir;
    writeFile(dir / "a/x.txt", "x");
    writeFile(dir / "bad.sk", "not a key");
    writeFile(dir / "signed/res/game.ccz", "archive");
    writeFile(dir / "signed/res/game.ccz.sig", "a signature the packer did not make");
    ProcessResult k = run({packPath(), "keygen", dir / "k.sk", dir / "k.pk"});
    ASSERT_EQ(0, k.exitCode) << k.err;
    const std::string a = dir / "a";
    const std::string out = dir / "out";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // Exit code 2 stands for a command line that is wrong in itself, 1 for a file that is missing
    // or unusable. No case passes --name, so version.xml.sig collides with the default version
    // file's signature. Where the second package's directory is missing, the valid first package
    // must not remain either.
    const Case cases[] = {
        {{"--patch", a, "--release", "1"}, 2, "needs --file NAME"},
        {{"--patch", a, "--file", "a.zip"}, 2, "needs --release N"},
        {{"--patch", a, "--file", "../a.zip", "--release", "1"}, 2, "--file needs a relative name"},
        {{"--patch", a, "--file", "/tmp/a.zip", "--release", "1"}, 2, "--file needs a relative name"},
        {{"--patch", a, "--file", "a.zip", "--release", "-1"}, 2, "--release needs a number"},
        {{"--patch", a, "--file", "a.zip", "--release", "1x"}, 2, "--release needs a number"},
        {{"--file", "a.zip"}, 2, "belongs after --patch DIR"},
        {{"--patch", a, "--file", "a.zip", "--release", "1", "--patch", a, "--file", "a.zip", "--release", "2"}, 2,
         "a.zip: named twice"},
        {{"--patch", a, "--file", "a.zip", "--release", "1", "--bogus"}, 2, "unknown update option '--bogus'"},
        {{"--expires", "soon", "--patch", a, "--file", "a.zip", "--release", "1"}, 2, "--expires needs a number of days"},
        {{"--patch", a, "--file", "version.xml.sig", "--release", "1"}, 2, "named twice (or as the version file)"},
        {{"--patch", dir / "none", "--file", "a.zip", "--release", "1"}, 1, dir / "none" + ": No such file"},
        {{"--patch", a, "--file", "a.zip", "--release", "1", "--patch", dir / "none", "--file", "b.zip", "--release",
          "2"},
         1, dir / "none" + ": No such file"},
        {{"--sign", dir / "bad.sk", "--patch", a, "--file", "a.zip", "--release", "1"}, 1,
         dir / "bad.sk" + ": not an Ed25519 secret key"},
        {{"--sign", dir / "missing.sk", "--patch", a, "--file", "a.zip", "--release", "1"}, 1,
         dir / "missing.sk" + ": No such file"},
        {{"--sign", dir / "k.sk", "--patch", dir / "signed", "--file", "a.zip", "--release", "1"}, 1,
         dir / "signed/res/game.ccz.sig: the packer writes a signed archive's signature itself"},
    };
    for (const Case& c : cases) {
        // All cases share one output directory, so anything a case left behind would also fail the
        // cases after it.
        std::vector<std::string> argv = {packPath(), "update", out};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProcessResult r = run(argv);
        SCOPED_TRACE(r.err);
        EXPECT_EQ(c.exitCode, r.exitCode);
        EXPECT_NE(std::string::npos, r.err.find(c.message));
        EXPECT_TRUE(filesIn(out).empty());
    }

    // A write that fails after the first package removes that package again.
    writeFile(out + "/b.zip/blocker", "a directory where the package should go");
    // a.zip can be written, but b.zip is already a non-empty directory, so the failure comes at
    // the second package.
    ProcessResult r = run({packPath(), "update", out, "--patch", a, "--file", "a.zip", "--release", "1", "--patch", a,
                           "--file", "b.zip", "--release", "2"});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find(out + "/b.zip")) << r.err;
    // Just the blocker is left: a.zip is gone, no version file was written, and what stood in the
    // output directory before is untouched.
    EXPECT_EQ(std::vector<std::string>{out + "/b.zip/blocker"}, filesIn(out));
}

// The existing file does not hold a key, so its mere presence must stop keygen.
TEST(PackUpdate, KeygenNeverOverwritesAKey) {
    TempDir dir;
    writeFile(dir / "k.sk", "precious");
    ProcessResult r = run({packPath(), "keygen", dir / "k.sk", dir / "k.pk"});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find(dir / "k.sk" + ": exists already")) << r.err;
    EXPECT_EQ("precious", readFile(dir / "k.sk"));
    // No public key may appear either, as it would have no matching secret key beside it.
    EXPECT_FALSE(exists(dir / "k.pk"));
}
