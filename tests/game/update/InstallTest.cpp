// What an install puts in place: every entry checked against its CRC before anything
// moves, nothing of a failed package left behind (the old files stay whole), an empty
// package as a success, and, with a key configured, only script archives that a signed
// package installed are joined. A planted journal moves nothing.
#include <sodium.h>
#include <unistd.h>

#include "UpdateFixture.h"

#include "app/CGameConfig.h"
#include "engine/io/FileUtils.h"
#include "engine/io/UserDefault.h"
#include "engine/io/ZipWriter.h"
#include "support/ScriptHarness.h"
#include "update/PackageInstall.h"

using namespace testing_support;
using namespace updatetest;

namespace {

std::string zipOf(const Entries& entries, engine::ZipWriter::Method method, const std::string& path) {
    auto zip = engine::ZipWriter::create(path);
    for (const auto& e : entries) EXPECT_TRUE(zip->add(e.first, e.second, method));
    EXPECT_TRUE(zip->close());
    return readFile(path);
}

int stored(const char* key) { return engine::UserDefault::getInstance()->getIntegerForKey(key, -1); }

}  // namespace

// An entry whose data does not match its CRC, stored or deflated, fails the whole package
// with 6: the entries before it are not installed, the old copies stay, nothing is saved.
TEST_F(UpdateTest, EntryFailingItsCrcFailsThePackage) {
    using Method = engine::ZipWriter::Method;
    struct Case {
        const char* what;
        Method method;
        bool alterData;  // else the CRC fields are altered
    };
    const Case cases[] = {
        {"deflated, CRC altered", Method::Deflated, false},
        {"stored, CRC altered", Method::Stored, false},
        {"stored, data altered", Method::Stored, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        LogCapture log;
        writeFile(patchDir() + "res/good.txt", "old good");
        writeFile(patchDir() + "res/bad.txt", "old bad");
        std::string zip =
            zipOf({{"res/good.txt", "new good"}, {"res/bad.txt", std::string(20000, 'b')}}, c.method, at("crc.zip"));
        ZipHeaders headers = zipHeaders(zip, "res/bad.txt");
        ASSERT_NE(std::string::npos, headers.local);
        ASSERT_NE(std::string::npos, headers.central);
        if (c.alterData) {
            zip[headers.data + 100] ^= 0x20;
        } else {
            zip[headers.local + 14] ^= 0x5a;
            zip[headers.central + 16] ^= 0x5a;
        }
        size_t size = addFile("crc.zip", zip);
        server().setVersion(versionFile(entry("patch", 2, 300, size, 0, 1001, "crc.zip")));
        ASSERT_EQ("", runScript(R"(onEvent = function(e, t) if t == ")" + E(R::InstallFailed) +
                                R"(" and eng then eng:release() eng = nil end end)"));
        startRun();
        ASSERT_TRUE(waitFor("finished or " + has(R::InstallFailed))) << trace();
        EXPECT_EQ("false", lua("finished"));
        EXPECT_EQ("false", lua("has('I:" + std::to_string(size) + "')"));
        EXPECT_TRUE(log.contains("zip entry res/bad.txt fails its CRC check")) << trace();
        EXPECT_EQ("old good", readFile(patchDir() + "res/good.txt"));
        EXPECT_EQ("old bad", readFile(patchDir() + "res/bad.txt"));
        EXPECT_FALSE(exists(_writable + "patch/0/patch1000.staging"));
        EXPECT_FALSE(exists(_writable + "patch/install.journal"));
        engine::UserDefault::destroyInstance();
        EXPECT_EQ(-1, stored("release_num"));
    }
}

// A valid ZIP without entries, plain or encrypted, installs nothing and succeeds.
TEST_F(UpdateTest, EmptyPackageSucceeds) {
    for (bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt ? "encrypted" : "plain");
        TearDown();
        SetUp();
        size_t size = addPackage("empty.zip", {}, encrypt);
        server().setVersion(versionFile(entry("patch", 4, 300, size, 0, 1001, "empty.zip")));
        startRun();
        ASSERT_TRUE(waitFor("finished or " + has(R::InstallFailed))) << trace();
        EXPECT_EQ("true", lua("finished")) << trace();
        EXPECT_EQ("true", lua("has('I:" + std::to_string(size) + "')"));
        EXPECT_EQ(4, stored("release_num"));
    }
}

// With "update_pubkey" set, OnJoin loads a game archive from the writable directory only
// when the signature beside it, made by the packer, is the key's over exactly those bytes;
// otherwise the next copy along the search paths (the app's). No record that the writable
// directory holds (a forged journal, a list of digests, another file's signature) vouches
// for an archive. Without a key any copy is loaded, as before.
TEST_F(UpdateTest, OnJoinLoadsOnlySignedArchivesWhenAKeyIsSet) {
    TempDir keys;
    ProcessResult k = run({packPath(), "keygen", keys / "sk", keys / "pk"});
    ASSERT_EQ(0, k.exitCode) << k.err;
    std::string key = readFile(keys / "pk");
    while (!key.empty() && key.back() == '\n') key.pop_back();
    CGameConfig::getInstance()->AddString("update_pubkey", key.c_str());

    writeZip(at("planted.zip"), {{"game.lua", "return 'planted'"}});
    writeZip(at("signed.zip"), {{"game.lua", "return 'signed'"}});
    const std::string planted = encryptContent(readFile(at("planted.zip")));
    auto join = [&] {
        EXPECT_EQ("", runScript("eng:OnJoin() package.loaded.game = nil joined = require('game')"));
        return lua("joined");
    };

    serveSigned(versionFile(""), keys / "sk");
    startRun();
    ASSERT_TRUE(waitFor("finished")) << trace();
    writeFile(patchDir() + "res/game.ccz", planted);  // another local user's file
    {
        LogCapture log;
        EXPECT_EQ("app", join());
        EXPECT_TRUE(log.contains(patchDir() + "res/game.ccz was not installed by a signed package"));
    }
    // A committed journal that "installs" it, as the launch's recovery finds it, and a
    // record of digests that names it.
    remove((patchDir() + "res/game.ccz").c_str());
    const std::string root = _writable + "patch/";
    writeFile(root + "0/patch1000.staging/res/game.ccz", planted);
    writeFile(root + "install.journal", "valdor-install 2\ntarget " + patchDir() + "\nstaging " + root +
                                            "0/patch1000.staging/\nfile res/game.ccz\ncommit\n");
    PackageInstall::recover(_writable);
    ASSERT_EQ(planted, readFile(patchDir() + "res/game.ccz"));
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(planted.data()), planted.size());
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    writeFile(root + "signed_archives", std::string(hex) + " " + patchDir() + "res/game.ccz\n");
    EXPECT_EQ("app", join());

    writeFile(at("pkg/res/game.ccz"), encryptContent(readFile(at("signed.zip"))));
    ProcessResult p = run({packPath(), "update", _served, "--sign", keys / "sk", "--patch", at("pkg"), "--file",
                           "g.zip", "--release", "2", "--svn", "1001"});
    ASSERT_EQ(0, p.exitCode) << p.err;
    server().setVersion(readFile(served("version.xml")));
    server().setSignature(readFile(served("version.xml.sig")));
    ASSERT_EQ("", runScript("eng:release() eng = nil"));
    startRun();
    ASSERT_TRUE(waitFor("finished or " + has(R::InstallFailed))) << trace();
    ASSERT_EQ("true", lua("finished")) << trace();
    EXPECT_EQ("signed", join());
    const std::string archiveSig = readFile(patchDir() + "res/game.ccz.sig");

    // A package's own signature beside the package's bytes: a signature of a package is
    // none of an archive.
    std::string packageSig = readFile(served("version.xml"));
    packageSig = packageSig.substr(packageSig.find("sig=\"") + 5);
    packageSig = packageSig.substr(0, packageSig.find('"'));
    writeFile(patchDir() + "res/game.ccz", readFile(served("g.zip")));
    writeFile(patchDir() + "res/game.ccz.sig", packageSig);
    EXPECT_EQ("app", join());
    writeFile(patchDir() + "res/game.ccz.sig", archiveSig);
    writeFile(patchDir() + "res/game.ccz", planted);  // replaced after the install, beside the signed one's signature
    EXPECT_EQ("app", join());

    CGameConfig::getInstance()->AddString("update_pubkey", "");
    EXPECT_EQ("planted", join());
}

// A journal that names places outside the patch directories (another local user may have
// planted it), or reached through a link planted in them, is dropped at launch: nothing is
// moved or removed outside them.
TEST_F(UpdateTest, RecoveryMovesNothingOutsideThePatchRoot) {
    const std::string root = _writable + "patch/";
    struct Case {
        const char* what;
        std::string target;
        std::string name;
        const char* why = "it is not one this game wrote";
    };
    const Case cases[] = {
        {"a target elsewhere", at("elsewhere/"), "x.txt"},
        {"a target climbing out", root + "0/../../../elsewhere/", "x.txt"},
        {"an entry climbing out", root + "0/patch1000/", "../../../../elsewhere/x.txt"},
        {"a version directory linked elsewhere", root + "1/patch1000/", "x.txt", "1 is a symbolic link"},
    };
    ASSERT_TRUE(engine::FileUtils::createDirectories(at("linked")));
    ASSERT_TRUE(engine::FileUtils::createDirectories(root));
    ASSERT_EQ(0, symlink(at("linked").c_str(), (root + "1").c_str()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string staging = c.target.substr(0, c.target.size() - 1) + ".staging/";
        writeFile(staging + c.name, "planted");
        writeFile(root + "install.journal",
                  "valdor-install 2\ntarget " + c.target + "\nstaging " + staging + "\nfile " + c.name + "\ncommit\n");
        LogCapture log;
        PackageInstall::recover(_writable);
        EXPECT_TRUE(log.contains(c.why));
        EXPECT_FALSE(exists(root + "install.journal"));
        EXPECT_FALSE(exists(c.target + c.name));
        EXPECT_EQ("planted", readFile(staging + c.name));
        EXPECT_FALSE(exists(root + "signed_archives"));
    }
}
