// Shared set-up of the animation node tests: a fresh asset folder on the search paths, a
// running scene, the project's own exports (and the editor's examples, when present)
// packed with the real tool, small skeletons written by hand, WAV effects and frames of a
// fixed length.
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

    // Packs one of the project's exports (hero, goblin, lizard) with valdor-pack into
    // ske/<name>.ske.
    std::string packExport(const std::string& name);
    // Packs a folder of the editor's examples the same way; skip the test first when they
    // are absent (SKIP_WITHOUT_EDITOR_EXPORTS).
    std::string packEditorExport(const std::string& folder);
    // Packs a skeleton JSON written by hand with a one-region atlas over a 4x4 page (or
    // over `png` as the page image's bytes, when given).
    std::string packOwn(const std::string& name, const std::string& json, const std::string& png = "");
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
