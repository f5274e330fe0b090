// The progress timer node: a bar filled from its left end by percentage, which actions
// and scripts drive. The bar's lower left corner is the node's position. Main thread only.
#pragma once

#include <cstdint>

#include "engine/scene/Node.h"

namespace engine {

class ProgressTimer : public Node {
public:
    static ProgressTimer* create();

    // Clamped to 0..100.
    void setPercentage(float percentage);
    float getPercentage() const { return _percentage; }

    // The full bar's size in the node's space, and its colour (0..1 each).
    void setBarSize(float width, float height);
    float getBarWidth() const { return _barWidth; }
    float getBarHeight() const { return _barHeight; }
    void setBarColor(float r, float g, float b, float a);

    // Queues the filled part of the bar.
    void draw(Renderer& renderer, const Affine& transform) override;

protected:
    ProgressTimer();

private:
    float _percentage = 0.0f;
    float _barWidth = 100.0f;
    float _barHeight = 8.0f;
    uint8_t _color[4] = {255, 255, 255, 255};
};

}  // namespace engine
