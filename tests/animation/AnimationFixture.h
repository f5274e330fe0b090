// Shared set-up of the animation node tests: a fresh asset folder on the search paths, a
// running scene, the editor's spineboy packed with the real tool, small skeletons of our
// own (the gauge page image as their texture), WAV effects and frames of a fixed length.
// Main test thread.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace animation_test {

// A binary fraction, so that clocks add up exactly.
constexpr float kFrame = 1.0f / 64.0f;

class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Packs a fixture folder of the editor with valdor-pack into ske/<folder>.ske.
    std::string packFixture(const std::string& folder);
    // Packs a skeleton JSON of our own with a one-region atlas over the gauge's page.
    std::string packOwn(const std::string& name, const std::string& json);
    // A short mono WAV under the assets.
    void writeEffect(const std::string& relativePath);
    // Runs n frames of kFrame.
    void frames(int n);
    // The native object of a script global holding a node (null when unset).
    template <class T>
    static T* global(const char* name) {
        return static_cast<T*>(globalObject(name));
    }
    static void* globalObject(const char* name);

    testing_support::TempDir assets_;
    testing_support::TempDir writable_;
    std::vector<std::string> savedSearchPaths_;
    std::string savedWritablePath_;
};

}  // namespace animation_test
