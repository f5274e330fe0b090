// The one transfer set-up against a local server with misbehaving routes: schemes (also
// after a redirect), redirect limits, the body cap with and without Content-Length, the
// stall limit against a burst followed by silence and against a slow but moving drip,
// and the stop. Each transfer runs on the test's thread; a timer thread sets stops.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/base/StopToken.h"
#include "engine/net/Transfer.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

using engine::StopToken;
using engine::network::Transfer;
using engine::network::TransferPolicy;
using End = Transfer::End;

namespace {

class TransferTest : public ::testing::Test {
protected:
    TransferTest() {
        http.addHostileRoutes();
        http.routes().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            std::string fields;
            for (const auto& f : req.files) fields += f.first + "=" + f.second.content + ";";
            res.set_content(req.is_multipart_form_data() ? fields : req.body, "text/plain");
        });
        http.routes().Put("/put", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 201;
            res.set_content(req.body, "text/plain");
        });
        http.start();
    }
    Transfer::Result get(const std::string& path, const TransferPolicy& policy, const StopToken& stop = StopToken()) {
        Transfer transfer(policy);
        transfer.setUrl(http.url(path));
        return transfer.perform(stop);
    }
    static std::string text(const Transfer::Result& r) { return std::string(r.body.begin(), r.body.end()); }

    testing_support::LocalHttpServer http;
};

TransferPolicy withRedirects(bool follow, long max) {
    TransferPolicy p;
    p.followRedirects = follow;
    p.maxRedirects = max;
    return p;
}

TransferPolicy withLimit(uint64_t bytes) {
    TransferPolicy p;
    p.maxBodyBytes = bytes;
    return p;
}

}  // namespace

TEST_F(TransferTest, OnlyHttpAndHttpsAreFetchedAlsoAfterARedirect) {
    testing_support::LogCapture log;
    const Transfer::Result toFile = get("/to-file", TransferPolicy());
    EXPECT_EQ(toFile.end, End::Failed);
    EXPECT_TRUE(toFile.body.empty());
    EXPECT_NE(text(toFile).find("root:"), 0u);
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
        SCOPED_TRACE(url);
        Transfer transfer;
        transfer.setUrl(url);
        const Transfer::Result r = transfer.perform(StopToken());
        EXPECT_EQ(r.end, End::Failed);
        EXPECT_EQ(r.received, 0u);
    }
    EXPECT_TRUE(log.contains("transfer: file:///etc/passwd:")) << "the transfer logs its failure";
}

TEST_F(TransferTest, RedirectsFollowUpToTheLimitOrNotAtAll) {
    struct {
        const char* path;
        TransferPolicy policy;
        End end;
        long status;
    } cases[] = {
        {"/chain/3", withRedirects(true, 5), End::Done, 200},
        {"/chain/5", withRedirects(true, 5), End::Done, 200},
        {"/chain/6", withRedirects(true, 5), End::Failed, 302},
        {"/chain/1", withRedirects(false, 5), End::Done, 302},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Transfer::Result r = get(c.path, c.policy);
        EXPECT_EQ(r.end, c.end) << r.error;
        EXPECT_EQ(r.status, c.status);
        if (c.status == 200) EXPECT_EQ(text(r), "end of chain");
    }
}

TEST_F(TransferTest, TheBodyCapCountsTheBytesReceived) {
    struct {
        const char* path;
        uint64_t limit;
        End end;
    } cases[] = {
        {"/sized/100000", 100000, End::Done},     // exactly the limit
        {"/sized/100001", 100000, End::TooLarge}, // announced by Content-Length
        {"/endless", 100000, End::TooLarge},      // no Content-Length, no end
        {"/sized/100001", 0, End::Done},          // no limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
        const Transfer::Result r = get(c.path, withLimit(c.limit));
        EXPECT_EQ(r.end, c.end) << r.error;
        if (c.end == End::TooLarge) {
            EXPECT_LE(r.received, c.limit);
            EXPECT_NE(r.error.find("limit of 100000 bytes"), std::string::npos) << r.error;
        }
    }
}

TEST_F(TransferTest, AStallIsTimedFromTheLastByteNotAveraged) {
    TransferPolicy policy;
    policy.stallSeconds = 1;
    // On a kept connection, as a client that reuses its transfer has: the stall is timed
    // there too.
    Transfer kept(policy);
    kept.setUrl(http.url("/sized/10"));
    ASSERT_EQ(kept.perform(StopToken()).end, End::Done);
    kept.setUrl(http.url("/burst-then-silence"));
    const auto start = std::chrono::steady_clock::now();
    const Transfer::Result burst = kept.perform(StopToken());
    EXPECT_EQ(burst.end, End::Stalled) << burst.error;
    EXPECT_EQ(burst.received, 4096u);
    EXPECT_NE(burst.error.find("no byte moved for 1 s"), std::string::npos);
    // The silence lasts 30 s: only the stall limit ends the transfer before.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);

    // One byte every 0.5 s is slow but moving: no stall; the stop ends it.
    StopToken stop;
    std::thread timer([stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        stop.requestStop();
    });
    const Transfer::Result drip = get("/drip", policy, stop);
    timer.join();
    EXPECT_EQ(drip.end, End::Stopped) << drip.error;
    EXPECT_GE(drip.received, 2u);
}

TEST_F(TransferTest, AStopEndsADripAtOnceAndTheTransferServesTheNextRequest) {
    Transfer transfer;
    StopToken stop;
    transfer.setUrl(http.url("/drip"));
    transfer.onBody = [&](const char*, size_t) {
        stop.requestStop();  // as soon as the transfer is under way
        return true;
    };
    const auto start = std::chrono::steady_clock::now();
    const Transfer::Result dripped = transfer.perform(stop);
    EXPECT_EQ(dripped.end, End::Stopped);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);

    // The same transfer, next request: the earlier one's settings are gone.
    transfer.onBody = nullptr;
    transfer.setUrl(http.url("/echo"));
    transfer.setPostBody("a\0b", 3);
    const Transfer::Result posted = transfer.perform(StopToken());
    EXPECT_EQ(posted.end, End::Done);
    EXPECT_EQ(text(posted), std::string("a\0b", 3));

    transfer.setUrl(http.url("/echo"));
    transfer.addFormField("user", "tester");
    transfer.addFormField("kind", "voice");
    EXPECT_EQ(text(transfer.perform(StopToken())), "kind=voice;user=tester;");

    testing_support::TempDir dir;
    testing_support::writeFile(dir / "up.amr", "#!AMR\n");
    FILE* in = fopen((dir / "up.amr").c_str(), "rb");
    transfer.setUrl(http.url("/put"));
    transfer.addHeader("Content-Type: audio/amr");
    transfer.setUpload(in, 6);
    const Transfer::Result put = transfer.perform(StopToken());
    fclose(in);
    EXPECT_EQ(put.status, 201);
    EXPECT_EQ(text(put), "#!AMR\n");
}
