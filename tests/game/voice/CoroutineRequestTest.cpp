// A request whose handler was given inside a coroutine that has ended by the time the
// response arrives: the handler runs with the event, as it does from the main chunk.
#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include "support/LocalHttpServer.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"

using testing_support::runFramesUntil;
using testing_support::runScript;

namespace {

TEST(CNetRequestCoroutine, AHandlerGivenInsideACoroutineHearsTheResponse) {
    testing_support::LocalHttpServer http;
    http.routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    http.start();
    ASSERT_EQ("", runScript("heard = nil\n"
                            "local co = coroutine.wrap(function(url)\n"
                            "  local r = valdor.CNetRequest:createWithUrl(function(e)\n"
                            "    heard = e.name .. ':' .. e.request:getResponseDataLua() end, url, 0)\n"
                            "  r:onRequest()\n"
                            "end)\n"
                            "co('" + http.url("/hello") + "') collectgarbage()"));
    EXPECT_TRUE(runFramesUntil([] {
        lua_State* L = testing_support::scriptState();
        lua_getglobal(L, "heard");
        bool heard = !lua_isnil(L, -1);
        lua_pop(L, 1);
        return heard;
    }));
    EXPECT_EQ("", runScript("assert(heard == 'completed:hi', heard)"));
}

}  // namespace
