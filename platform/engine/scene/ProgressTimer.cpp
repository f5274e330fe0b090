// The progress timer node. Main thread only.
#include "engine/scene/ProgressTimer.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>

#include "engine/renderer/Affine.h"
#include "engine/renderer/Renderer.h"

namespace engine {

namespace {
// Draws a plain coloured bar whose width follows a percentage. The setters clean their input once
// and store it, so draw() only scales the width, places four corners with the node's transform and
// queues two triangles. Colours are kept as bytes, rounded to nearest: 0.5 becomes 128.
uint8_t channel(float value) { return static_cast<uint8_t>(std::max(0.0f, std::min(1.0f, value)) * 255.0f + 0.5f); }
// Negative, infinite and NaN sides become 0, and a bar with a zero side queues nothing.
float sideOf(float value) { return std::isfinite(value) && value > 0.0f ? value : 0.0f; }
}  // namespace

ProgressTimer* ProgressTimer::create() {
    ProgressTimer* timer = new ProgressTimer();
    timer->autorelease();
    return timer;
}

ProgressTimer::ProgressTimer() = default;

void ProgressTimer::setPercentage(float percentage) {
    // max(0, min(100, NaN)) gives 100: a NaN never reaches the field.
    _percentage = std::max(0.0f, std::min(100.0f, percentage));
}

void ProgressTimer::setBarSize(float width, float height) {
    _barWidth = sideOf(width);
    _barHeight = sideOf(height);
}

void ProgressTimer::setBarColor(float r, float g, float b, float a) {
    // NaN compares false both ways, so it lands on 0 through max().
    _color[0] = channel(r);
    _color[1] = channel(g);
    _color[2] = channel(b);
    _color[3] = channel(a);
}

void ProgressTimer::draw(Renderer& renderer, const Affine& transform) {
    float filled = _barWidth * _percentage / 100.0f;
    if (filled <= 0.0f || _barHeight <= 0.0f) return;
    // Corners run lower left, upper left, upper right, lower right. The default 100 by 8 bar at 25
    // percent gives (0,0), (0,8), (25,8), (25,0).
    const float corners[8] = {0, 0, 0, _barHeight, filled, _barHeight, filled, 0};
    RenderVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        RenderVertex& v = vertices[i];
        transform.apply(corners[2 * i], corners[2 * i + 1], v.x, v.y);
        v.u = v.v = 0.0f;
        v.r = _color[0], v.g = _color[1], v.b = _color[2], v.a = _color[3];
    }
    static const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};
    // Without a texture the zero texture coordinates have no effect. The colour is not
    // premultiplied, hence the source alpha factor.
    renderer.addTriangles(nullptr, false, BlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, nullptr, getGlobalZOrder(),
                          vertices, 4, kQuad, 6);
}

}  // namespace engine
