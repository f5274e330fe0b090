// Small numeric helpers shared by the skeleton runtime and its readers: degrees, angle
// wrapping, frame search, number-to-integer. Header-only, no state; any thread.
#pragma once

#include <cfloat>
#include <climits>
#include <cmath>
#include <vector>

namespace skeleton {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDegRad = kPi / 180.0f;
constexpr float kRadDeg = 180.0f / kPi;

// atan2 and acos with the same bits on every CPU. The C library's float versions differ
// between x86-64 and arm64 by an ulp now and then, and an IK chain near full stretch turns
// that into a visibly different pose; its double versions agree, and so does their result
// rounded once to float. (sinf and cosf agree as they are.)
inline float atan2Radians(float y, float x) {
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}
inline float acosRadians(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }

// std::fmod(x, y) for a y above 0: a looping animation's time, an angle's turns. The C
// library's float fmod takes a step per bit between the two exponents; an |x| above 0 and
// under 2^29 y takes one division in double here, each later step exact (a whole number
// of y below 2^29 times a float's 24 bits fits a double's 53, and so does the difference),
// and fmod's answer is exact too, with the sign of x, so the bits are the same. Any other
// x or y goes through fmod.
inline float fmodBy(float x, float y) {
    const float size = std::fabs(x);
    if (size > 0.0f && y > 0.0f && y <= FLT_MAX) {
        const double turns = static_cast<double>(size) / y;
        if (turns < 536870912.0) {
            // The quotient rounded may be a whole number off, one at the most.
            double rest = size - std::floor(turns) * static_cast<double>(y);
            if (rest < 0) rest += y;
            else if (rest >= y) rest -= y;
            return std::copysign(static_cast<float>(rest), x);
        }
    }
    return std::fmod(x, y);
}

// Brings an angle difference into [-180, 180] so that blends take the short way round.
inline float wrapDegrees(float degrees) {
    // Most angles are in range already, where fmod would give them back unchanged.
    if (degrees >= -180.0f && degrees <= 180.0f) return degrees;
    degrees = fmodBy(degrees, 360.0f);
    if (degrees > 180.0f) degrees -= 360.0f;
    else if (degrees < -180.0f) degrees += 360.0f;
    return degrees;
}

// `value` truncated toward zero, held within the int range; 0 for NaN. Numbers from files
// and scripts may lie anywhere, and converting one beyond the range is undefined.
inline int truncateToInt(double value) {
    if (!(value == value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

// Index of the first frame in [low, high) whose time is greater than `time`, or high,
// in frames laid out as `stride` floats each with the time first, by halving the range.
template <class Frames>
inline int upperFrameIn(const Frames& frames, int stride, float time, int low, int high) {
    // Selects rather than branches: keys are searched every frame, and where the time
    // falls among them is what a branch predictor guesses worst.
    while (low < high) {
        int mid = (low + high) / 2;
        const bool after = frames[static_cast<size_t>(mid) * stride] > time;
        high = after ? mid : high;
        low = after ? low : mid + 1;
    }
    return low;
}

// Index of the first frame whose time is greater than `time`. Returns frameCount when
// none is, as for a NaN time: callers index frames only for a time at or after the first
// key and before the last, where the result lies in [1, frameCount - 1] however the keys
// are ordered.
template <class Frames>
inline int upperFrame(const Frames& frames, int stride, float time) {
    return upperFrameIn(frames, stride, time, 0, static_cast<int>(frames.size()) / stride);
}

// The same search for a time at or after the first key and before the last, as
// interpolating timelines have: it looks at the keys between those two alone, as the
// first can not be after the time and the last must be (two keys: no look at all). With
// keys in order the answer is upperFrame's; with keys out of order, another index in
// [1, frameCount - 1].
template <class Frames>
inline int upperInnerFrame(const Frames& frames, int stride, float time) {
    return upperFrameIn(frames, stride, time, 1, static_cast<int>(frames.size()) / stride - 1);
}

// Same search over a plain list of frame times.
template <class Times>
inline int upperFrame(const Times& times, float time) {
    return upperFrame(times, 1, time);
}

// Fraction of the way from prevTime to nextTime, kept in [0, 1]; frames at one time give 1.
inline float framePercent(float time, float prevTime, float nextTime) {
    float span = nextTime - prevTime;
    if (!(span > 0.0f)) return 1.0f;
    float p = (time - prevTime) / span;
    return p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
}

}  // namespace skeleton
