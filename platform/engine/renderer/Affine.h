// A 2D affine transform (x' = a·x + c·y + tx, y' = b·x + d·y + ty), the way nodes carry
// their position, rotation and scale to their children. Plain value; any thread.
#pragma once

#include <cmath>

namespace engine {

struct Affine {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Affine identity() { return Affine(); }
    // Position, then rotation (degrees, clockwise as nodes turn), then scale.
    static Affine fromNode(float x, float y, float rotationDegrees, float scaleX, float scaleY) {
        float radians = -rotationDegrees * 3.14159265358979f / 180.0f;
        float cs = std::cos(radians), sn = std::sin(radians);
        Affine t;
        t.a = cs * scaleX;
        t.b = sn * scaleX;
        t.c = -sn * scaleY;
        t.d = cs * scaleY;
        t.tx = x;
        t.ty = y;
        return t;
    }
    // this ∘ inner: inner applies first.
    Affine operator*(const Affine& in) const {
        Affine r;
        r.a = a * in.a + c * in.b;
        r.b = b * in.a + d * in.b;
        r.c = a * in.c + c * in.d;
        r.d = b * in.c + d * in.d;
        r.tx = a * in.tx + c * in.ty + tx;
        r.ty = b * in.tx + d * in.ty + ty;
        return r;
    }
    void apply(float x, float y, float& outX, float& outY) const {
        outX = a * x + c * y + tx;
        outY = b * x + d * y + ty;
    }
};

}  // namespace engine
