// What the voice script tests share: a fresh writable directory and voice URL per test,
// a script's value read back as text, and frames run until a script condition holds.
// Main thread of the test.
#pragma once

#include <string>

#include "support/TestSupport.h"

class VoiceScriptTest {
public:
    // Points the writable directory at a fresh temporary one and "voice_url" at `voiceUrl`.
    explicit VoiceScriptTest(const std::string& voiceUrl);
    const std::string& writable() const { return _writable; }

    // tostring(expr) evaluated by the script engine.
    static std::string value(const std::string& expr);
    // Runs frames until the script expression is true; false when `seconds` passed first.
    static bool framesUntil(const std::string& condition, double seconds = 15);

private:
    testing_support::TempDir _dir;
    std::string _writable;
};

// A Lua string literal of any bytes.
std::string luaQuote(const std::string& bytes);
