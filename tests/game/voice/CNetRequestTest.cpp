// CNetRequest driven from real scripts against a cpp-httplib server on 127.0.0.1: the three
// modes and the shared timeouts they leave, byte-exact bodies both ways, "completed" and
// "failed" with the status code, the event's keys, and the request's lifetime.
#include <gtest/gtest.h>
#include "support/LocalHttpServer.h"


#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/HttpClient.h"
#include "engine/net/HttpResponse.h"
#include "engine/script/LuaArgs.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"
#include "voice/CNetRequest.h"

using engine::network::HttpClient;
using engine::network::HttpRequest;
using testing_support::runFramesUntil;
using testing_support::runScript;
using testing_support::scriptState;

namespace {

// The explicit length 9 is needed: built from the literal alone, the string would stop at the
// first zero byte and hold just "a". The zeros, 0xff and 0x01 expose code that treats a body as C
// text or as signed characters.
const std::string kBinary("a\0b\0\0c\xff\x01z", 9);

// "/info" answers "METHOD|Content-Type|body" so a script sees what the server received.
class Server {
public:
    // Routes are registered before start(), so the server is never reachable without them. The
    // "/info" handler captures this, which ties the object to one address for its whole life.
    Server() {
        auto info = [this](const httplib::Request& req, httplib::Response& res) {
            ++hits;
            res.set_content(req.method + "|" + req.get_header_value("Content-Type") + "|" + req.body,
                            "application/octet-stream");
        };
        _http.routes().Get("/info", info);
        _http.routes().Post("/info", info);
        _http.routes().Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kBinary, "application/octet-stream");
        });
        _http.routes().Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
        _http.routes().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            // The pattern admits digits alone, so stoi always has a number to read. A 204 answer
            // has no body by definition, hence the exception on the next line.
            res.status = std::stoi(req.matches[1]);
            if (res.status != 204) res.set_content("status page", "text/plain");
        });
        // Answers after 2.5 s: beyond the JSON mode's 1 s, well within the plain modes' 20 s.
        auto slow = [this](const httplib::Request&, httplib::Response& res) {
            _http.waitUnlessStopping(2.5);
            res.set_content("late", "text/plain");
        };
        _http.routes().Get("/slow", slow);
        _http.routes().Post("/slow", slow);
        _http.start();
    }
    std::string url(const std::string& path) const { return _http.url(path); }

    // Requests that reached "/info"; the other routes do not count. Atomic because cpp-httplib
    // runs handlers on its own threads while the test reads the value.
    std::atomic<int> hits{0};

private:
    // Declared after hits so that it is destroyed first: the handlers write to hits, which has to
    // outlive the server.
    testing_support::LocalHttpServer _http;
};

using testing_support::refusedUrl;

// A Lua string literal holding any bytes.
std::string luaQuote(const std::string& bytes) {
    // Every byte becomes a decimal escape, so "a" followed by a zero byte gives "\97\0". Unpadded
    // codes are unambiguous because the next character is always a backslash or the closing quote,
    // not a digit. The unsigned loop variable makes 0xff come out as 255 instead of a negative
    // number.
    std::string out = "\"";
    for (unsigned char c : bytes) out += "\\" + std::to_string(c);
    return out + "\"";
}

// send() records each outcome in results[tag]: the event's name, its sorted keys, whether
// its request is the script object createWithUrl returned, the code and the body.
const char* const kPrelude = R"(
results = {}
function send(tag, url, method, body, size)
  local req
  req = valdor.CNetRequest:createWithUrl(function(ev)
    local keys = {}
    for k in pairs(ev) do keys[#keys + 1] = k end
    table.sort(keys)
    results[tag] = {name = ev.name, keys = table.concat(keys, ","), same = rawequal(ev.request, req),
                    code = ev.request:getResponseCode(), data = ev.request:getResponseDataLua()}
  end, url, method)
  if body or size then req:setPOSTData(body, size or #body) end
  last = req
  req:onRequest()
  return req
end
)";

// Each test gets a fresh server, so hits starts at 0, and an empty results table from the prelude.
// Tests start a request with send() or directly in Lua, run frames until the handler has filled
// results, then read it back through field().
class CNetRequestTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ("", runScript(kPrelude)); }
    // The timeouts live on the shared client, so it is dropped after each test; otherwise a JSON
    // request's 1 s would carry over into the next one. The fixture's server still exists at this
    // point.
    void TearDown() override { HttpClient::destroyInstance(); }

    // results[tag][key] as bytes; "<nil>" when absent.
    static std::string field(const std::string& tag, const char* key) {
        // Two values stay on the stack, results and results[tag], and are popped together at the
        // end. A number also passes lua_isstring and is converted, so code 200 reads as "200".
        // Booleans do not, hence their own branch. Copying by length keeps zero bytes in a body.
        lua_State* L = scriptState();
        lua_getglobal(L, "results");
        lua_getfield(L, -1, tag.c_str());
        std::string out = "<nil>";
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, key);
            if (lua_isboolean(L, -1))
                out = lua_toboolean(L, -1) ? "true" : "false";
            else if (lua_isstring(L, -1))
                out.assign(lua_tostring(L, -1), lua_objlen(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
        return out;
    }
    // The handler stores its whole table in one assignment, so once the name is there the other
    // fields are ready too.
    static bool answered(const std::string& tag) { return field(tag, "name") != "<nil>"; }
    static bool waitFor(const std::string& tag, double seconds = 10) {
        return runFramesUntil([&] { return answered(tag); }, seconds);
    }
    // The native request behind a script global.
    static CNetRequest* global(const char* name) {
        // Returns a borrowed pointer: no count is taken, so a caller that runs frames afterwards
        // must retain it first. The cast does not check the type, so the global has to hold a
        // CNetRequest.
        lua_State* L = scriptState();
        lua_getglobal(L, name);
        auto* request = static_cast<CNetRequest*>(engine::lua::toObject<engine::Ref>(L, -1));
        lua_pop(L, 1);
        return request;
    }

    Server server;
};

TEST_F(CNetRequestTest, ModesPickTypeHeaderAndTheSharedTimeouts) {
    struct Case {
        const char* method;
        const char* seen;  // method and Content-Type as the server received them
        bool json;
        int timeout;
    };
    // Fractions are cut toward zero: 1.9 acts as 1 and -1.5 as -1, where rounding down would give
    // -2. Unlisted modes such as 2 and 7 behave like GET.
    const Case cases[] = {
        {"valdor.kCNetRequestMethodGET", "GET|", false, 20},
        {"valdor.kCNetRequestMethodPOST", "POST|application/x-www-form-urlencoded", false, 20},
        {"-1", "POST|application/json", true, 1},
        {"2", "GET|", false, 20},
        {"7", "GET|", false, 20},
        {"1.9", "POST|application/x-www-form-urlencoded", false, 20},
        {"-1.5", "POST|application/json", true, 1},
        {"0", "GET|", false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        std::string tag = std::string("mode ") + c.method;
        ASSERT_EQ("", runScript("send('" + tag + "', '" + server.url("/info") + "', " + c.method + ", 'k=v')"));
        HttpClient* client = HttpClient::getInstance();
        // Read before any frame runs: sending alone has already changed the client's limits.
        EXPECT_EQ(c.timeout, client->getTimeoutForConnect());
        EXPECT_EQ(c.timeout, client->getTimeoutForRead());
        CNetRequest* request = global("last");
        ASSERT_NE(nullptr, request);
        // Only JSON mode adds a header of its own. The form type the server reports for a plain
        // POST does not appear in this list.
        EXPECT_EQ(c.json ? std::vector<std::string>{"Content-Type: application/json"} : std::vector<std::string>{},
                  request->getHeaders());
        ASSERT_TRUE(waitFor(tag));
        EXPECT_EQ("completed", field(tag, "name"));
        std::string seen = c.seen;
        // Every case passes 'k=v', but a GET must not send it: mode 0 expects "GET||", mode 1
        // "POST|application/x-www-form-urlencoded|k=v".
        bool post = seen.rfind("POST", 0) == 0;
        EXPECT_EQ(seen + "|" + (post ? "k=v" : ""), field(tag, "data"));
    }
}

TEST_F(CNetRequestTest, OutcomesCarryNameCodeAndExactBody) {
    struct Case {
        const char* tag;
        std::string url;
        const char* name;
        const char* code;
        std::string data;
    };
    // Success here means 200: even 204 is reported as failed. The text served with 404 and 500
    // does not reach the script, whose data is an empty string. A connection that was never made
    // has code 0.
    const Case cases[] = {
        {"zero bytes", server.url("/bytes"), "completed", "200", kBinary},
        {"empty body", server.url("/empty"), "completed", "200", ""},
        {"204", server.url("/status/204"), "failed", "204", ""},
        {"404 with a page", server.url("/status/404"), "failed", "404", ""},
        {"500", server.url("/status/500"), "failed", "500", ""},
        {"refused", refusedUrl(), "failed", "0", ""},
    };
    // All requests go out before the first wait. Results are filed by tag, so the answers may
    // arrive in any order.
    for (const Case& c : cases) ASSERT_EQ("", runScript(std::string("send('") + c.tag + "', '" + c.url + "', 0)"));
    // No URL at all is a request that fails, not a crash.
    ASSERT_EQ("", runScript("send('no url', nil, 0)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        ASSERT_TRUE(waitFor(c.tag));
        EXPECT_EQ(c.name, field(c.tag, "name"));
        EXPECT_EQ(c.code, field(c.tag, "code"));
        EXPECT_EQ(c.data, field(c.tag, "data"));
        EXPECT_EQ("name,request", field(c.tag, "keys"));
        EXPECT_EQ("true", field(c.tag, "same"));
    }
    ASSERT_TRUE(waitFor("no url"));
    EXPECT_EQ("failed", field("no url", "name"));
    EXPECT_EQ("0", field("no url", "code"));
}

TEST_F(CNetRequestTest, PostBodiesAreSentByteExact) {
    struct Case {
        const char* tag;
        const char* method;
        std::string body;  // Lua expressions, as a script would pass them
        const char* size;
        std::string seenBody;
    };
    // The size is clamped to 0 and the string's length: 100 with 'abc' sends 3 bytes, 3 with
    // 'abcdef' sends "abc", and -4 sends none. A nil body still reaches setPOSTData, because
    // send() calls it when either argument is given.
    const Case cases[] = {
        {"zero bytes", "1", luaQuote(kBinary), "9", kBinary},
        {"size beyond the string", "1", "'abc'", "100", "abc"},
        {"prefix", "1", "'abcdef'", "3", "abc"},
        {"size 0", "1", "'abc'", "0", ""},
        {"negative size", "1", "'abc'", "-4", ""},
        {"no data", "1", "nil", "3", ""},
        {"json", "-1", "'{\"k\":[1,2]}'", "11", "{\"k\":[1,2]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        ASSERT_EQ("", runScript(std::string("send('") + c.tag + "', '" + server.url("/info") + "', " + c.method +
                                ", " + c.body + ", " + c.size + ")"));
        ASSERT_TRUE(waitFor(c.tag));
        EXPECT_EQ("completed", field(c.tag, "name"));
        std::string ctype = std::string(c.method) == "-1" ? "application/json" : "application/x-www-form-urlencoded";
        EXPECT_EQ("POST|" + ctype + "|" + c.seenBody, field(c.tag, "data"));
    }
}

TEST_F(CNetRequestTest, JsonModeTimesOutAfterOneSecondForEveryLaterRequest) {
    ASSERT_EQ("", runScript("send('json', '" + server.url("/slow") + "', -1, '{}')"));
    // The server needs 2.5 s to answer, so the 1 s limit ends the request first and no status code
    // exists.
    ASSERT_TRUE(waitFor("json"));
    EXPECT_EQ("failed", field("json", "name"));
    EXPECT_EQ("0", field("json", "code"));

    // Another subsystem's request on the same client inherits the 1 s limits.
    bool called = false, succeeded = true;
    auto* other = new HttpRequest();
    other->setUrl(server.url("/slow"));
    other->setResponseCallback([&](HttpClient*, engine::network::HttpResponse* response) {
        called = true;
        succeeded = response->isSucceed();
    });
    // The callback writes to locals by reference, so the test must wait for it before leaving. The
    // release() that follows gives up the creator's count, and the client keeps the request alive
    // until it is answered.
    HttpClient::getInstance()->send(other);
    other->release();
    ASSERT_TRUE(runFramesUntil([&] { return called; }));
    // succeeded starts as true, so false can only have come from the callback.
    EXPECT_FALSE(succeeded);

    // A plain request puts the client back to 20 s, and the slow answer arrives.
    ASSERT_EQ("", runScript("send('get', '" + server.url("/slow") + "', 0)"));
    ASSERT_TRUE(waitFor("get"));
    EXPECT_EQ("completed", field("get", "name"));
    EXPECT_EQ("late", field("get", "data"));
}

TEST_F(CNetRequestTest, WithoutAHandlerTheRequestIsSentAndNothingIsReported) {
    ASSERT_EQ("", runScript("quiet = valdor.CNetRequest:createWithUrl({}, '" + server.url("/info") +
                            "', 0)\nbefore = quiet:getResponseDataLua()"));
    lua_State* L = scriptState();
    lua_getglobal(L, "before");
    ASSERT_TRUE(lua_isstring(L, -1));
    // Before sending, the data is an empty string, not nil; nil is what a script gets once the
    // request is gone.
    EXPECT_EQ(0u, lua_objlen(L, -1));
    lua_pop(L, 1);
    CNetRequest* request = global("quiet");
    ASSERT_NE(nullptr, request);
    request->retain();  // to look at it after the client has let go
    ASSERT_EQ("", runScript("quiet:onRequest()"));
    // A count of 1 means that only the test's own retain is left, so the client has finished with
    // the request.
    ASSERT_TRUE(runFramesUntil([&] { return request->getReferenceCount() == 1; }));
    EXPECT_EQ(1, server.hits.load());
    // The server did answer, as the hit shows, yet without a handler neither the code nor the body
    // is stored in the request.
    EXPECT_EQ(0, request->getResponseCode());
    EXPECT_EQ("", request->getResponseData());
    request->release();
}

TEST_F(CNetRequestTest, ClientOwnsTheRequestUntilItsAnswerAndItIsSentOnce) {
    // Created in one frame and sent in a later one: the creator's count is not autoreleased.
    ASSERT_EQ("", runScript(R"(
      calls = 0
      collected = setmetatable({}, {__mode = "k"})
      local handler = function(ev)
        calls = calls + 1
        inside = engine.Ref.getReferenceCount(ev.request)
        kept = ev.request
        ev.request:onRequest()
      end
      collected[handler] = true
      held = valdor.CNetRequest:createWithUrl(handler, ")" + server.url("/info") + R"(", 0)
      handler = nil
    )"));
    // The condition is never true, so this just lets frames pass for 0.1 s. An autoreleased
    // request would be gone by the end of it.
    runFramesUntil([] { return false; }, 0.1);
    ASSERT_EQ("", runScript(R"(
      created = engine.Ref.getReferenceCount(held)
      held:onRequest()
      afterSend = engine.Ref.getReferenceCount(held)
      held:onRequest()
    )"));
    lua_State* L = scriptState();
    // A global that is not set yet reads as 0, which lets the wait below poll calls safely.
    auto number = [L](const char* name) {
        lua_getglobal(L, name);
        double v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    };
    EXPECT_EQ(1, number("created"));
    EXPECT_EQ(1, number("afterSend"));  // now the client's count
    ASSERT_TRUE(runFramesUntil([&] { return number("calls") > 0; }));
    // Extra time for a wrong second send to show up, whether from the repeated onRequest() in the
    // script or from the one inside the handler.
    runFramesUntil([] { return false; }, 0.3);
    EXPECT_EQ(1, number("calls"));
    EXPECT_EQ(1, server.hits.load());
    EXPECT_EQ(2, number("inside"));  // the client's and the response's

    // After the answer the request is gone: kept references read as empty, calls do nothing,
    // and the handler function is no longer referenced.
    ASSERT_EQ("", runScript(R"(
      assert(kept:getResponseCode() == 0)
      assert(kept:getResponseDataLua() == nil)
      kept:onRequest()
      kept:setPOSTData("x", 1)
      collectgarbage() collectgarbage()
      assert(next(collected) == nil, "handler still referenced")
    )"));
    // Frames must run here, or a request sent by the dead reference would not have had time to
    // reach the server and raise hits.
    runFramesUntil([] { return false; }, 0.2);
    EXPECT_EQ(1, server.hits.load());
}

}  // namespace
