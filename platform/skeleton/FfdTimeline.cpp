// Deforms only while the slot shows the timeline's attachment; a slot without matching
// deformed vertices takes the keyed ones outright instead of blending from nothing.
// Main thread.
#include "skeleton/FfdTimeline.h"

#include <cstring>

#include "skeleton/FloatLanes.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonMath.h"
#include "skeleton/Slot.h"

namespace skeleton {

namespace {

// The blends run over whole vertex lists every frame: eight floats a step, in two vectors
// of four whose lanes each do the scalar operations in the scalar order, so the results
// are the same; the compiler, left to the loops, moves a vector a step with more counting.
constexpr size_t kStep = 8;

void store4(float* at, Floats4 v) { std::memcpy(at, &v, sizeof v); }

// out += (key - out) * alpha
void blendTo(const float* __restrict key, float alpha, float* __restrict out, size_t count) {
    size_t i = 0;
    for (; i + kStep <= count; i += kStep) {
        const Floats4 o0 = load4(out + i), o1 = load4(out + i + 4);
        store4(out + i, o0 + (load4(key + i) - o0) * alpha);
        store4(out + i + 4, o1 + (load4(key + i + 4) - o1) * alpha);
    }
    for (; i < count; ++i) out[i] += (key[i] - out[i]) * alpha;
}

// out += (a + (b - a) * percent - out) * alpha
void blendBetween(const float* __restrict a, const float* __restrict b, float percent, float alpha,
                  float* __restrict out, size_t count) {
    size_t i = 0;
    for (; i + kStep <= count; i += kStep) {
        const Floats4 a0 = load4(a + i), a1 = load4(a + i + 4);
        const Floats4 v0 = a0 + (load4(b + i) - a0) * percent, v1 = a1 + (load4(b + i + 4) - a1) * percent;
        const Floats4 o0 = load4(out + i), o1 = load4(out + i + 4);
        store4(out + i, o0 + (v0 - o0) * alpha);
        store4(out + i + 4, o1 + (v1 - o1) * alpha);
    }
    for (; i < count; ++i) {
        float v = a[i] + (b[i] - a[i]) * percent;
        out[i] += (v - out[i]) * alpha;
    }
}

}  // namespace

FfdTimeline::FfdTimeline(int frameCount, int vertexCount, std::pmr::memory_resource* keys)
    : CurveTimeline(TimelineType::Ffd, frameCount, keys),
      vertexCount_(vertexCount > 0 ? vertexCount : 0),
      times_(static_cast<size_t>(frameCount > 0 ? frameCount : 0), keys),
      vertices_(times_.size()) {}

void FfdTimeline::setFrame(int frameIndex, float time, std::vector<float> vertices) {
    if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= times_.size()) return;
    vertices.resize(static_cast<size_t>(vertexCount_), 0.0f);
    times_[static_cast<size_t>(frameIndex)] = time;
    vertices_[static_cast<size_t>(frameIndex)] = std::move(vertices);
}

void FfdTimeline::apply(Skeleton& skeleton, float time, float alpha) const {
    Slot* slot = skeleton.slotAt(slotIndex);
    if (!slot || slot->attachment() != attachment || times_.empty() || !(time >= times_[0])) return;
    const size_t count = static_cast<size_t>(vertexCount_);
    std::vector<float>& out = slot->attachmentVertices;
    if (out.size() != count) {
        out.assign(count, 0.0f);
        alpha = 1.0f;
    }
    if (time >= times_.back()) {
        const std::vector<float>& last = vertices_.back();
        if (last.size() < count) return;
        blendTo(last.data(), alpha, out.data(), count);
        return;
    }
    int next = upperInnerFrame(times_, 1, time);
    const std::vector<float>& a = vertices_[static_cast<size_t>(next - 1)];
    const std::vector<float>& b = vertices_[static_cast<size_t>(next)];
    if (a.size() < count || b.size() < count) return;
    float percent =
        curvePercentAt(next - 1, time, times_[static_cast<size_t>(next - 1)], times_[static_cast<size_t>(next)]);
    blendBetween(a.data(), b.data(), percent, alpha, out.data(), count);
}

}  // namespace skeleton
