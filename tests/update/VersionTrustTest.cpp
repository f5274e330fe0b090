// The version file with update keys in the profile: its signature (".sig" beside it), its
// expiry, the rollback floor and key rotation; and the If-None-Match check whose 304
// reuses the stored text. Refusals report 1 like a failed response, with their log line.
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
