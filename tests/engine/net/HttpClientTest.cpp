// The engine's HTTP client against a local cpp-httplib server: byte-exact bodies both ways,
// headers, status handling, transfer failures and timeouts, request lifetime, shutdown.
// The test thread plays the main thread; it pumps frames to receive the callbacks.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "engine/net/HttpClient.h"
#include "engine/net/HttpResponse.h"

using engine::network::HttpClient;
using engine::network::HttpRequest;
using engine::network::HttpResponse;

namespace {

struct Outcome {
    bool called = false;
    bool requestAliveInCallback = false;
    bool succeeded = false;
    long status = -1;
    std::string body;
    std::string error;
    std::string clientError;
    std::string tag;
    HttpClient* client = nullptr;
};

// A request that records its own destruction, to check who keeps it alive.
class TrackedRequest : public HttpRequest {
public:
    explicit TrackedRequest(bool* destroyed) : _destroyed(destroyed) {}
    ~TrackedRequest() override { *_destroyed = true; }

private:
    bool* _destroyed;
};

struct Case {
    const char* name;
    HttpRequest::Type type;
    const char* path;
    std::string body;
    std::vector<std::string> headers;
    bool succeeded;
    long status;
    std::string expectedBody;
};

// Sends a request whose only count is handed to the client, as scripts do.
void send(const std::string& url, HttpRequest::Type type, const std::string& body,
          const std::vector<std::string>& headers, const std::string& tag, Outcome* out,
          bool* destroyed, std::vector<std::string>* order = nullptr, size_t responseLimit = 0) {
    auto* request = new TrackedRequest(destroyed);
    request->setResponseLimit(responseLimit);
    request->setUrl(url);
    request->setRequestType(type);
    request->setRequestData(body.data(), body.size());
    request->setHeaders(headers);
    request->setTag(tag);
    request->setResponseCallback([out, destroyed, order](HttpClient* client, HttpResponse* response) {
        out->called = true;
        out->requestAliveInCallback = !*destroyed;
        out->client = client;
        out->succeeded = response->isSucceed();
        out->status = response->getResponseCode();
        out->body.assign(response->getResponseData()->begin(), response->getResponseData()->end());
        out->error = response->getErrorBuffer();
        out->clientError = client->getErrorBuffer();
        out->tag = response->getHttpRequest()->getTag();
        if (order) order->push_back(out->tag);
    });
    HttpClient::getInstance()->send(request);
    request->release();
}

class HttpClientTest : public ::testing::Test {
protected:
    void TearDown() override {
        HttpClient::getInstance()->setTimeoutForConnect(30);
        HttpClient::getInstance()->setTimeoutForRead(60);
    }
    nettest::LocalServer server;
};

TEST_F(HttpClientTest, AnswersEachRequestInOrderWithExactBytes) {
    const std::string binary = nettest::binaryBody();
    const std::vector<Case> cases = {
        {"binary GET", HttpRequest::Type::GET, "/bytes", "", {}, true, 200, binary},
        {"empty GET", HttpRequest::Type::GET, "/empty", "", {}, true, 200, ""},
        {"binary POST", HttpRequest::Type::POST, "/echo", binary + binary, {}, true, 200, binary + binary},
        {"empty POST", HttpRequest::Type::POST, "/echo", "", {}, true, 200, ""},
        {"headers", HttpRequest::Type::GET, "/header", "",
         {"X-Valdor: yes", "Content-Type: application/json"}, true, 200, "yes|application/json"},
        {"no content", HttpRequest::Type::GET, "/status/204", "", {}, true, 204, ""},
        {"not found", HttpRequest::Type::GET, "/status/404", "", {}, false, 404, "status page"},
        {"server error", HttpRequest::Type::GET, "/status/500", "", {}, false, 500, "status page"},
    };
    std::vector<Outcome> outcomes(cases.size());
    std::unique_ptr<bool[]> destroyed(new bool[cases.size()]());
    std::vector<std::string> order, sent;
    for (size_t i = 0; i < cases.size(); ++i) {
        send(server.url(cases[i].path), cases[i].type, cases[i].body, cases[i].headers,
             cases[i].name, &outcomes[i], &destroyed[i], &order);
        sent.push_back(cases[i].name);
    }
    ASSERT_TRUE(testing_support::runFramesUntil([&] { return order.size() == cases.size(); }));
    EXPECT_EQ(order, sent);

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Outcome& out = outcomes[i];
        EXPECT_TRUE(out.requestAliveInCallback);
        EXPECT_TRUE(destroyed[i]) << "the client releases the request after its callback";
        EXPECT_EQ(out.client, HttpClient::getInstance());
        EXPECT_EQ(out.succeeded, cases[i].succeeded);
        EXPECT_EQ(out.status, cases[i].status);
        EXPECT_EQ(out.body, cases[i].expectedBody);
        EXPECT_EQ(out.error.empty(), cases[i].succeeded) << out.error;
        EXPECT_EQ(out.clientError, out.error);
    }
}

TEST_F(HttpClientTest, TransferFailuresEndWithinTheTimeouts) {
    // The slow server answers after 10 s; a callback within 5 s shows the 1 s timeout held.
    HttpClient::getInstance()->setTimeoutForConnect(1);
    HttpClient::getInstance()->setTimeoutForRead(1);
    struct Failure {
        const char* name;
        std::string url;
        long status;
    };
    const std::vector<Failure> failures = {
        {"refused", nettest::refusedUrl(), 0},
        {"slow", server.url("/slow"), 0},
        {"dropped mid-body", server.url("/drop"), 200},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        Outcome out;
        bool destroyed = false;
        send(failure.url, HttpRequest::Type::GET, "", {}, failure.name, &out, &destroyed);
        ASSERT_TRUE(testing_support::runFramesUntil([&] { return out.called; }, 5.0));
        EXPECT_FALSE(out.succeeded);
        EXPECT_EQ(out.status, failure.status);
        EXPECT_FALSE(out.error.empty());
        EXPECT_EQ(out.clientError, out.error);
        EXPECT_TRUE(destroyed);
    }
}

// The limit counts the body as it arrives: a body announced too large fails, and so does one
// that never announces its size and never ends.
TEST_F(HttpClientTest, TheResponseLimitFailsABodyThatPassesIt) {
    const size_t limit = 1 << 20;
    struct {
        const char* path;
        size_t limit;
        bool succeeded;
    } cases[] = {
        {"/sized/1048576", limit, true},  // exactly the limit
        {"/big", limit, false},           // 3 MiB with Content-Length
        {"/endless", limit, false},       // no Content-Length and no end
        {"/big", 0, true},                // no limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
        Outcome out;
        bool destroyed = false;
        send(server.url(c.path), HttpRequest::Type::GET, "", {}, c.path, &out, &destroyed, nullptr, c.limit);
        ASSERT_TRUE(testing_support::runFramesUntil([&] { return out.called; }, 30.0));
        EXPECT_EQ(out.succeeded, c.succeeded) << out.error;
        if (!c.succeeded) {
            EXPECT_NE(out.error.find("limit of 1048576 bytes"), std::string::npos) << out.error;
            EXPECT_LE(out.body.size(), limit);
        }
    }
}

// Timeouts belong to the requests sent while they were in force: raising them does not
// stretch the requests already waiting behind a slow one. (The slow server answers after
// 10 s; both callbacks within 6 s show the 1 s timeouts held.)
TEST_F(HttpClientTest, TimeoutsApplyToRequestsSentAfterTheyChange) {
    HttpClient* client = HttpClient::getInstance();
    client->setTimeoutForConnect(1);
    client->setTimeoutForRead(1);
    Outcome first, second;
    bool firstDestroyed = false, secondDestroyed = false;
    send(server.url("/slow"), HttpRequest::Type::GET, "", {}, "first", &first, &firstDestroyed);
    send(server.url("/slow"), HttpRequest::Type::GET, "", {}, "queued", &second, &secondDestroyed);
    client->setTimeoutForConnect(30);
    client->setTimeoutForRead(60);
    ASSERT_TRUE(testing_support::runFramesUntil([&] { return first.called && second.called; }, 6.0));
    EXPECT_FALSE(first.succeeded);
    EXPECT_FALSE(second.succeeded);
}

TEST_F(HttpClientTest, DestroyInstanceStopsAtOnceAndDropsCallbacks) {
    Outcome slow, queued;
    bool slowDestroyed = false, queuedDestroyed = false;
    send(server.url("/slow"), HttpRequest::Type::GET, "", {}, "slow", &slow, &slowDestroyed);
    send(server.url("/bytes"), HttpRequest::Type::GET, "", {}, "queued", &queued, &queuedDestroyed);
    nettest::runFramesFor(0.2);  // the slow transfer is under way

    auto start = std::chrono::steady_clock::now();
    HttpClient::destroyInstance();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(queuedDestroyed) << "a request never started is released at once";
    nettest::runFramesFor(0.2);
    EXPECT_TRUE(slowDestroyed);
    EXPECT_FALSE(slow.called);
    EXPECT_FALSE(queued.called);

    // A new client starts afresh with the default timeouts and works.
    EXPECT_EQ(HttpClient::getInstance()->getTimeoutForConnect(), 30);
    EXPECT_EQ(HttpClient::getInstance()->getTimeoutForRead(), 60);
    Outcome again;
    bool againDestroyed = false;
    send(server.url("/bytes"), HttpRequest::Type::GET, "", {}, "again", &again, &againDestroyed);
    ASSERT_TRUE(testing_support::runFramesUntil([&] { return again.called; }));
    EXPECT_TRUE(again.succeeded);
    EXPECT_EQ(again.body, nettest::binaryBody());
}

}  // namespace
