// Deforms only while the slot shows the timeline's attachment; a slot without matching
// deformed vertices takes the keyed ones outright instead of blending from nothing.
// Main thread.
#include "skeleton/FfdTimeline.h"

#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonMath.h"
#include "skeleton/Slot.h"

namespace skeleton {

namespace {

// The blends run over whole vertex lists every frame. They are written in blocks of four
// floats (one vector register) over unaliased arrays, so that the compiler turns each
// block into vector instructions at the project's usual optimisation level (where it
// does not vectorise loops of unknown length); the per-element arithmetic is the scalar
// one, so the results are the same.
constexpr size_t kBlock = 4;

// out += (key - out) * alpha
void blendTo(const float* __restrict key, float alpha, float* __restrict out, size_t count) {
    size_t i = 0;
    for (; i + kBlock <= count; i += kBlock)
        for (size_t j = i; j < i + kBlock; ++j) out[j] += (key[j] - out[j]) * alpha;
    for (; i < count; ++i) out[i] += (key[i] - out[i]) * alpha;
}

// out += (a + (b - a) * percent - out) * alpha
void blendBetween(const float* __restrict a, const float* __restrict b, float percent, float alpha,
                  float* __restrict out, size_t count) {
    size_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        for (size_t j = i; j < i + kBlock; ++j) {
            float v = a[j] + (b[j] - a[j]) * percent;
            out[j] += (v - out[j]) * alpha;
        }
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
    float percent = getCurvePercent(next - 1, framePercent(time, times_[static_cast<size_t>(next - 1)],
                                                           times_[static_cast<size_t>(next)]));
    blendBetween(a.data(), b.data(), percent, alpha, out.data(), count);
}

}  // namespace skeleton
