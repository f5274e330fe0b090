// The version file with update keys in the profile: its signature (".sig" beside it), its
// expiry, the rollback floor and key rotation; and the If-None-Match check whose 304
// reuses the stored text. Refusals report 1 like a failed response, with their log line.
#include <sodium.h>

#include <functional>
#include <regex>

#include "UpdateFixture.h"

#include "app/CGameConfig.h"
#include "support/ScriptHarness.h"

using namespace testing_support;
using namespace updatetest;

namespace {

void setKey(const std::string& list) { CGameConfig::getInstance()->AddString("update_pubkey", list.c_str()); }

const std::string kRefused = seq({R::UpdateStarted, R::RequestSent, R::ResponseEntered, R::ResponsePresent,
                                  R::TagLogged, R::VersionRequestFailed});

}  // namespace

TEST_F(UpdateTest, VersionFileMustBeSignedFreshWhenAKeyIsSet) {
    struct Case {
        const char* what;
        std::string keys;         // "update_pubkey": good, other, list...
        std::string expires;      // valdor-pack --expires, "" for none
        const char* alter;        // how the served file or signature is changed, "" for not
        const char* refusal;      // the log line, null when the file is used
    };
    TempDir keyDir;
    const std::string good = keygen(keyDir / "good.sk", keyDir / "good.pk");
    const std::string other = keygen(keyDir / "other.sk", keyDir / "other.pk");
    const Case cases[] = {
        {"signed with the profile's key", good, "30", "", nullptr},
        {"signed with the second key of the list", other + ", " + good, "30", "", nullptr},
        {"tampered after signing", good, "30", "tamper", "the version file fails its signature check; refused"},
        {"no signature served", good, "30", "unsign", "the version file came without its signature (.sig); refused"},
        {"signed with a key the profile does not list", other, "30", "", "fails its signature check"},
        {"a signature that is not base64", good, "30", "garble", "fails its signature check"},
        {"expired", good, "0", "", "the version file expired at "},
        {"an expiry that is no UTC time", good, "30", "bad-time", "is not a UTC time of the form"},
        {"a key that is not one", "00ff", "30", "", "update_pubkey is not an Ed25519 public key in hex"},
        {"one key of the list is not one", good + ",zz", "30", "",
         "update_pubkey is not an Ed25519 public key in hex"},
        {"without a key, expiry and signature are not asked for", "", "0", "unsign", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        LogCapture log;
        writeFile(at("src/res/a.txt"), "signed");
        std::vector<std::string> argv = {packPath(), "update", _served, "--sign", keyDir / "good.sk", "--patch",
                                         at("src"), "--file", "a.zip", "--release", "2", "--svn", "1001"};
        if (!c.expires.empty()) argv.insert(argv.end(), {"--expires", c.expires});
        ProcessResult p = run(argv);
        ASSERT_EQ(0, p.exitCode) << p.err;
        std::string xml = readFile(served("version.xml"));
        std::string sig = readFile(served("version.xml.sig"));
        const std::string alter = c.alter;
        if (alter == "tamper") xml = std::regex_replace(xml, std::regex("release=\"2\""), "release=\"3\"");
        if (alter == "unsign") sig.clear();
        if (alter == "garble") sig = "not*base64*at*all";
        if (alter == "bad-time") {
            xml = std::regex_replace(xml, std::regex("expires=\"[^\"]*\""), "expires=\"next Tuesday\"");
            sig = signWith(keyDir / "good.sk", xml);
        }
        server().setVersion(xml);
        server().setSignature(sig);
        setKey(c.keys);
        startRun();
        ASSERT_TRUE(waitFor("finished or " + has(R::VersionRequestFailed) + " or " + has(R::InstallFailed)))
            << trace();
        if (c.refusal) {
            runFramesFor(0.1);
            EXPECT_EQ(kRefused, trace());
            EXPECT_TRUE(log.contains(c.refusal)) << trace();
            EXPECT_FALSE(exists(patchDir() + "res/a.txt"));
        } else {
            EXPECT_EQ("true", lua("finished")) << trace();
            EXPECT_EQ("signed", readFile(patchDir() + "res/a.txt"));
        }
    }
}

// The highest release installed is a floor: a signed file whose newest release is below
// it is refused, one at it is used. A newer app build starts a line of its own.
TEST_F(UpdateTest, RollbackBelowTheInstalledReleaseIsRefused) {
    TempDir keyDir;
    setKey(keygen(keyDir / "k.sk", keyDir / "k.pk"));
    auto runWith = [&](unsigned release, unsigned svn) {
        const std::string r = std::to_string(release);
        writeFile(at("src" + r + "/res/r.txt"), r);
        ProcessResult p = run({packPath(), "update", _served, "--sign", keyDir / "k.sk", "--expires", "1", "--patch",
                               at("src" + r), "--file", "r" + r + ".zip", "--release", r, "--svn", std::to_string(svn)});
        EXPECT_EQ(0, p.exitCode) << p.err;
        server().setVersion(readFile(served("version.xml")));
        server().setSignature(readFile(served("version.xml.sig")));
        EXPECT_EQ("", runScript("if eng then eng:release() end eng = nil"));
        startRun();
        EXPECT_TRUE(waitFor("finished or " + has(R::VersionRequestFailed))) << trace();
        return lua("finished") == "true";
    };
    ASSERT_TRUE(runWith(4, 1001));
    {
        LogCapture log;
        EXPECT_FALSE(runWith(2, 1001));
        EXPECT_EQ(kRefused, trace());
        EXPECT_TRUE(log.contains("the version file's newest release 2 is below release 4 installed before; refused"));
    }
    EXPECT_TRUE(runWith(4, 1001));  // up to date: nothing to install
    EXPECT_EQ("4", readFile(patchDir() + "res/r.txt"));

    writeFile(_assets + "/revision.ccz", "1001");
    EXPECT_TRUE(runWith(2, 1002));
    EXPECT_EQ("2", readFile(_writable + "patch/0/patch1001/res/r.txt"));
}

// A version file that was checked and applied is revalidated with If-None-Match; the 304
// gives the reports a 200 of the same text gives, with no body sent. Signed or not.
TEST_F(UpdateTest, NotModifiedReusesTheStoredVersionFile) {
    for (bool signedFile : {false, true}) {
        SCOPED_TRACE(signedFile ? "signed" : "unsigned");
        TearDown();
        SetUp();
        TempDir keyDir;
        const std::string key = keygen(keyDir / "k.sk", keyDir / "k.pk");
        if (signedFile) setKey(key);
        writeFile(at("src/res/p.txt"), "p");
        ProcessResult p = run({packPath(), "update", _served, "--sign", keyDir / "k.sk", "--patch", at("src"), "--file",
                               "p.zip", "--release", "2", "--svn", "1001"});
        ASSERT_EQ(0, p.exitCode) << p.err;
        server().setVersion(readFile(served("version.xml")));
        server().setSignature(readFile(served("version.xml.sig")));
        auto runOnce = [&] {
            EXPECT_EQ("", runScript("if eng then eng:release() end eng = nil"));
            startRun();
            EXPECT_TRUE(waitFor("finished or " + has(R::VersionRequestFailed))) << trace();
            return trace();
        };
        runOnce();
        ASSERT_EQ("true", lua("finished")) << trace();
        const std::vector<Hit> first = server().log("/version.xml");
        ASSERT_EQ(1u, first.size());
        EXPECT_EQ("", first[0].ifNoneMatch);

        const std::string notModified = runOnce();
        const std::vector<Hit> second = server().log("/version.xml");
        ASSERT_EQ(2u, second.size());
        EXPECT_NE("", second[1].ifNoneMatch);
        EXPECT_EQ(304, second[1].status);
        EXPECT_EQ(0u, second[1].bodyBytes);

        OriginFaults noValidators;
        noValidators.validators = false;
        server().setFaults(noValidators);
        const std::string whole = runOnce();
        EXPECT_EQ(200, server().log("/version.xml").back().status);
        EXPECT_EQ(whole, notModified);
        EXPECT_NE(std::string::npos, whole.find("Complete:")) << whole;
        // That 200 came without an ETag: nothing is left to revalidate.
        runOnce();
        EXPECT_EQ("", server().log("/version.xml").back().ifNoneMatch);
    }
}

// A file that was not applied (the run stopped without "Complete") is not revalidated.
TEST_F(UpdateTest, OnlyAnAppliedVersionFileIsRevalidated) {
    server().setVersion(versionFile("", "verison=\"1\""));
    startRun();
    ASSERT_TRUE(waitFor(has(R::NewAppRequired))) << trace();
    ASSERT_EQ("", runScript("eng:release() eng = nil"));
    startRun();
    ASSERT_TRUE(waitFor(has(R::NewAppRequired))) << trace();
    const std::vector<Hit> hits = server().log("/version.xml");
    ASSERT_EQ(2u, hits.size());
    EXPECT_EQ("", hits[1].ifNoneMatch);
    EXPECT_EQ(200, hits[1].status);
}

// A 304 to a request that named no stored version file fails like a failed response.
TEST_F(UpdateTest, NotModifiedWithNothingStoredFails) {
    LogCapture log;
    OriginFaults lying;
    lying.alwaysNotModified = true;
    server().setFaults(lying);
    server().setVersion(versionFile(""));
    startRun();
    ASSERT_TRUE(waitFor(has(R::VersionRequestFailed))) << trace();
    EXPECT_EQ(kRefused, trace());
    EXPECT_TRUE(log.contains("the server answered 304 Not Modified, but no version file is stored"));
}

// A stored version file that is not the whole text this game stored (cut, another
// release's text under the server's current ETag, an ETag no server accepts, a text that
// does not parse) is dropped at launch and the version file fetched whole; with a key,
// one that the signature does not vouch for is dropped at its 304 and fetched whole at
// once. Either way the run installs the server's newer release.
TEST_F(UpdateTest, AStoredVersionFileThatIsNotWholeIsDropped) {
    struct Stored {
        std::string etag, text;
        bool keepDigest;  // the digest line of the stored release-10 file, else one made for this text
    };
    struct Case {
        const char* what;
        bool signedFiles;
        std::function<Stored(const std::string& text10, const std::string& etag11)> plant;
        const char* why;
    };
    const Case cases[] = {
        {"its text cut", false, [](const std::string& t, const std::string& e) { return Stored{e, t.substr(0, t.size() / 2), true}; },
         "its text does not match its digest"},
        {"another release's text under the current ETag", false,
         [](const std::string& t, const std::string& e) { return Stored{e, t, true}; }, "its text does not match its digest"},
        {"a 300 kB ETag", false,
         [](const std::string& t, const std::string&) { return Stored{"\"" + std::string(300000, 'e') + "\"", t, false}; },
         "its ETag is longer than a validator may be"},
        {"an ETag with a carriage return and a header after it, with a digest made for it", false,
         [](const std::string& t, const std::string& e) { return Stored{e + "\rX-Injected: 1", t, false}; },
         "its ETag holds a line break"},
        {"a cut text with a digest made for it", false,
         [](const std::string& t, const std::string& e) { return Stored{e, t.substr(0, t.size() / 2), false}; },
         "its text does not parse"},
        {"signed: another release's text with a digest made for it", true,
         [](const std::string& t, const std::string& e) { return Stored{e, t, false}; },
         "the version file fails its signature check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        TempDir keyDir;
        const std::string key = keygen(keyDir / "k.sk", keyDir / "k.pk");
        if (c.signedFiles) setKey(key);
        const size_t size10 = addPackage("p10.zip", {{"res/ten.txt", "10"}});
        const size_t size11 = addPackage("p11.zip", {{"res/eleven.txt", "11"}});
        auto sig = [&](const char* file) {
            return c.signedFiles ? "sig=\"" + signWith(keyDir / "k.sk", readFile(served(file))) + "\"" : std::string();
        };
        const std::string p10 = entry("patch", 10, 300, size10, 0, 1001, "p10.zip", sig("p10.zip"));
        const std::string v10 = versionFile(p10);
        const std::string v11 = versionFile(p10 + entry("patch", 11, 300, size11, 0, 1001, "p11.zip", sig("p11.zip")));
        auto serve = [&](const std::string& xml) {
            if (c.signedFiles) serveSigned(xml, keyDir / "k.sk");
            else server().setVersion(xml);
        };
        serve(v10);
        startRun();
        ASSERT_TRUE(waitFor("finished")) << trace();
        const std::string cachePath = _writable + "version.cache";
        const std::string cache = readFile(cachePath);
        ASSERT_NE(std::string::npos, cache.find(v10));

        serve(v11);
        char tag[32];
        snprintf(tag, sizeof tag, "\"%016zx\"", std::hash<std::string>()(v11));  // the server's ETag of v11
        const Stored planted = c.plant(v10, tag);
        const std::string url = server().url("/version.xml");
        std::string digestLine = cache.substr(0, cache.find(v10));
        digestLine = digestLine.substr(digestLine.find("\nsha256 ") + 1);
        if (!planted.keepDigest) {
            unsigned char digest[crypto_hash_sha256_BYTES];
            const std::string covered = url + "\n" + planted.etag + "\n" + planted.text;
            crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(covered.data()), covered.size());
            char hex[sizeof digest * 2 + 1];
            sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
            digestLine = std::string("sha256 ") + hex + "\n";
        }
        writeFile(cachePath, "valdor-version 2\nurl " + url + "\netag " + planted.etag + "\n" + digestLine + planted.text);

        LogCapture log;
        ASSERT_EQ("", runScript("eng:release() eng = nil"));
        startRun();
        ASSERT_TRUE(waitFor("finished or " + has(R::VersionRequestFailed) + " or " + has(R::VersionFileInvalid)))
            << trace();
        EXPECT_EQ("true", lua("finished")) << trace();
        EXPECT_EQ("11", readFile(patchDir() + "res/eleven.txt"));
        EXPECT_TRUE(log.contains("dropping the stored version file " + cachePath + ": ")) << trace();
        EXPECT_TRUE(log.contains(c.why)) << trace();
        const std::vector<Hit> hits = server().log("/version.xml");
        EXPECT_EQ(c.signedFiles ? 3u : 2u, hits.size());
        EXPECT_EQ("", hits.back().ifNoneMatch);
        EXPECT_EQ(200, hits.back().status);
        EXPECT_NE(std::string::npos, readFile(cachePath).find(v11));  // stored anew with that "Complete"
    }
}
