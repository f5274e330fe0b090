// Shared set-up of the rendering tests: a headless GLES2 context and the renderer over a
// fresh scene, an asset folder on the search paths, skeletons packed with the real tool,
// and pictures read back from the framebuffer. Main test thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/renderer/HeadlessContext.h"
#include "engine/renderer/Rect.h"
#include "support/TestSupport.h"

class CAnimationInGame;

namespace engine {
class Scene;
class SkeletonAnimation;
}  // namespace engine

namespace render_test {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

// A picture read back, addressed in scene coordinates (y up from the bottom row).
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // RGBA rows top to bottom
    Rgba at(int x, int y) const;
    // The box round the pixels whose alpha is above `threshold`, in scene coordinates
    // (max edges exclusive); empty width when none.
    engine::Rect opaqueBounds(int threshold = 0) const;
    // Pixels that differ between two pictures of one size by more than `tolerance` in a channel.
    size_t differingPixels(const Picture& other, int tolerance = 0) const;
};

class RenderTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    void SetUp() override;
    void TearDown() override;

    // Packs one of the project's exports (hero, goblin, lizard) as ske/<name>.ske.
    std::string packExport(const std::string& name);
    // Packs a skeleton written by hand: its JSON, its atlas text and its page images.
    std::string packOwn(const std::string& name, const std::string& json, const std::string& atlas,
                        const std::vector<std::pair<std::string, std::string>>& pages);
    // A battle node of the packed skeleton at (x, y) in the scene, posed `time` seconds
    // into `animation` played once (none: the setup pose).
    CAnimationInGame* addSkeleton(const std::string& ske, float x, float y, const std::string& animation = "",
                                  float time = 0.0f);
    static engine::SkeletonAnimation* skeletonOf(CAnimationInGame* node);
    // One frame of the director, read back.
    Picture frame();

    testing_support::TempDir assets_;
    testing_support::TempDir writable_;
    std::unique_ptr<engine::HeadlessContext> context_;
    engine::Scene* scene_ = nullptr;

private:
    std::vector<std::string> savedSearchPaths_;
    std::string savedWritablePath_;
};

// An RGBA PNG of w x h pixels, each from `colour(x, y)` (y down from the top).
std::string pngOf(int w, int h, const std::function<Rgba(int, int)>& colour);

}  // namespace render_test
