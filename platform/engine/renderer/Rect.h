// An axis-aligned rectangle of the scene graph (origin at the lower left, as nodes place
// things), used for bounding boxes. Plain value; any thread.
#pragma once

namespace engine {

struct Rect {
    Rect() = default;
    Rect(float originX, float originY, float w, float h) : x(originX), y(originY), width(w), height(h) {}

    float getMinX() const { return x; }
    float getMinY() const { return y; }
    float getMaxX() const { return x + width; }
    float getMaxY() const { return y + height; }
    bool containsPoint(float px, float py) const { return px >= x && px <= x + width && py >= y && py <= y + height; }

    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

}  // namespace engine
