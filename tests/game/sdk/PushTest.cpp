// Push messages from scripts, read back from the Java side that keeps them.
#include <gtest/gtest.h>

#include "JavaPart.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"

using namespace sdktest;
using testing_support::runScript;

namespace {

const char* const kPushServer = "com/valdor/game/PushServer";
const char* const kActivity = "com/valdor/game/Valdorapp";

TEST(Push, ScriptCallsReachJavaAsGiven) {
    ASSERT_NE(nullptr, javaEnv());
    javaCall(kPushServer, "forget");
    testing_support::LogCapture log;
    // The calls alternate between two objects, so the list read back below also shows that both
    // add to one shared list, in call order.
    ASSERT_EQ("", runScript(R"(
        local a, b = valdor.PushMessage:create(), valdor.PushMessage:create()
        assert(a ~= b)
        a:addMessages(7, true, "", "", 0)
        b:addMessages(2.9, false, "t", "x", -2.9)
        a:addMessages(-0.5, true)
        b:addMessages(3, false, "雪 😀", "second line\n", 2147483648)
        a:setIsPush(false)
        b:setAliasAndTags("hero")
    )"));
    // Fractions are cut toward zero: 2.9 arrives as 2, -2.9 as -2 and -0.5 as 0. 2147483648 is one
    // past the int range and arrives as 2147483647. Arguments left out, as in addMessages(-0.5,
    // true), arrive as empty strings and 0.
    EXPECT_EQ(javaStrings(kPushServer, "scheduled"),
              (std::vector<std::string>{"7|true|||0", "2|false|t|x|-2", "0|true|||0", "3|false|雪 😀|second line\n|2147483647"}));
    EXPECT_EQ("off", javaString(kPushServer, "notifications"));
    EXPECT_EQ("hero|", javaString(kActivity, "aliasAndTags"));
    EXPECT_EQ(4, log.count("D/engine: PushMessage addMessage!!!"));
    EXPECT_EQ(1, log.count("D/engine: PushMessage setIsPush!!!"));

    // Nothing is forgotten in between, so these calls have to overwrite the earlier values; the
    // nil alias must clear "hero", not keep it.
    ASSERT_EQ("", runScript(R"(
        local p = valdor.PushMessage:create()
        p:setIsPush(true)
        p:setAliasAndTags(nil, "t1,t2")
    )"));
    EXPECT_EQ("on", javaString(kPushServer, "notifications"));
    EXPECT_EQ("|t1,t2", javaString(kActivity, "aliasAndTags"));
}

}  // namespace
