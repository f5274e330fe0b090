// Package downloads cut off by the network continue in the next run: a Range request for
// the rest under If-Range, and every way an origin can answer it (the rest, the whole
// file because it changed or ranges are not supported, 416, a wrong range, a lie caught
// by the digest). The first run is cut by the server after half the package.
#include <sodium.h>

#include <algorithm>

#include "UpdateFixture.h"

#include "support/ScriptHarness.h"

using namespace testing_support;
using namespace updatetest;

namespace {

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::vector<int> statuses(const std::vector<Hit>& hits, size_t from) {
    std::vector<int> out;
    for (size_t i = from; i < hits.size(); ++i) out.push_back(hits[i].status);
    return out;
}

}  // namespace

TEST_F(UpdateTest, InterruptedDownloadContinuesInTheNextRun) {
    struct Case {
        const char* what;
        OriginFaults first;          // the origin of the cut run (the cut is added)
        OriginFaults second;         // the origin of the next run
        bool changed;                // the package is rebuilt between the runs
        std::vector<int> answers;    // the statuses of the next run's requests
        bool onlyTheRest;            // the next run's bytes are those after the kept ones
        bool spliced = false;        // the kept bytes and the rest do not belong together
    };
    OriginFaults plain, noValidators, noRanges, refusing, wrongStart, lying, datedOnly, weakTag;
    datedOnly.etagForm = "none";
    weakTag.etagForm = "weak";
    noValidators.validators = false;
    noRanges.ranges = false;
    refusing.refuseRanges = true;
    wrongStart.wrongRangeStart = true;
    lying.pinnedEtag = "\"same-tag\"";
    const Case cases[] = {
        {"the rest comes as 206", plain, plain, false, {206}, true},
        {"Last-Modified alone guards the range", datedOnly, datedOnly, false, {206}, true},
        {"a weak ETag gives way to Last-Modified", weakTag, weakTag, false, {206}, true},
        {"a changed package comes whole", plain, plain, true, {200}, false},
        {"an origin without ranges sends it whole", plain, noRanges, false, {200}, false},
        {"a 416 starts over", plain, refusing, false, {416, 200}, false},
        {"a 206 from another offset starts over", plain, wrongStart, false, {206, 200}, false},
        {"a changed package under the same ETag fails its digest and comes whole", lying, lying, true, {206, 200},
         false, true},
        {"without a validator nothing is kept", noValidators, plain, false, {200}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        LogCapture log;
        const std::string oldContent = noise(400000, 1), newContent = noise(420000, 2);
        auto publish = [&](const std::string& content) {
            size_t size = addPackage("p.zip", {{"res/data.bin", content}});
            server().setVersion(versionFile(entry("patch", 2, 300, size, 0, 1001, "p.zip",
                                                  "sha256=\"" + sha256Hex(readFile(served("p.zip"))) + "\"")));
            return size;
        };
        const size_t oldSize = publish(oldContent);
        const std::string partial = _writable + "patch/0/temp.ccz.tmp";

        OriginFaults cut = c.first;
        cut.cutAfter = oldSize / 2;
        server().setFaults(cut);
        startRun(server().url("/cdn/"));
        ASSERT_TRUE(waitFor(has(R::DownloadFailed))) << trace();
        const bool kept = c.first.validators;
        ASSERT_EQ(kept, exists(partial));
        if (kept) ASSERT_EQ(oldSize / 2, readFile(partial).size());

        const size_t size = c.changed ? publish(newContent) : oldSize;
        server().setFaults(c.second);
        ASSERT_EQ("", runScript("eng:release() eng = nil"));
        const size_t before = server().log("/cdn/p.zip").size();
        startRun(server().url("/cdn/"));
        ASSERT_TRUE(waitFor("finished or " + has(R::DownloadFailed))) << trace();
        ASSERT_EQ("true", lua("finished")) << trace();

        const std::vector<Hit> hits = server().log("/cdn/p.zip");
        EXPECT_EQ(c.answers, statuses(hits, before));
        const Hit& next = hits[before];
        EXPECT_EQ(kept ? "bytes=" + std::to_string(oldSize / 2) + "-" : "", next.range);
        EXPECT_EQ(kept, !next.ifRange.empty());
        if (std::string(c.first.etagForm) != "strong") EXPECT_EQ("Wed, 01 Jan 2025 00:00:00 GMT", next.ifRange);
        if (c.onlyTheRest) {
            EXPECT_EQ(size - oldSize / 2, next.bodyBytes);
            EXPECT_TRUE(log.contains("resuming " + server().url("/cdn/p.zip") + " from byte " +
                                     std::to_string(oldSize / 2)));
        } else {
            EXPECT_EQ(size, hits.back().bodyBytes);  // one whole copy after whatever was refused
            if (hits.size() - before > 1) EXPECT_EQ("", hits.back().range);
        }
        // A resumed file that fails its check is fetched whole at once, not after the pause
        // of a package that fails to install.
        EXPECT_EQ(c.spliced, log.contains("p.zip failed after a resumed download; it is downloaded whole again"));
        EXPECT_FALSE(log.contains("it is downloaded again in"));
        EXPECT_EQ(c.changed ? newContent : oldContent, readFile(patchDir() + "res/data.bin"));
        EXPECT_FALSE(exists(partial));
        EXPECT_FALSE(exists(partial + ".resume"));

        // Progress counts the whole package, the kept bytes included.
        std::vector<std::string> all = tokens(true);
        EXPECT_EQ("P:" + std::to_string(size) + ":" + std::to_string(size),
                  *std::find_if(all.rbegin(), all.rend(), [](const std::string& t) { return t.compare(0, 2, "P:") == 0; }));
        if (c.onlyTheRest) {
            auto first = std::find_if(all.begin(), all.end(), [](const std::string& t) { return t.compare(0, 2, "P:") == 0; });
            ASSERT_NE(all.end(), first);
            EXPECT_GT(std::stoul(first->substr(2)), oldSize / 2) << *first;
        }
    }
}
