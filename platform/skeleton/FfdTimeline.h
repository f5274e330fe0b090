// Keys of free-form deformation of one mesh attachment in one slot: whole vertex lists
// (mesh: positions; skinned mesh: offsets per weight). Owned by its Animation; the
// attachment belongs to a skin of the same skeleton data. Main thread.
#pragma once

#include <vector>

#include "skeleton/Attachment.h"
#include "skeleton/CurveTimeline.h"

namespace skeleton {

class FfdTimeline : public CurveTimeline {
public:
    FfdTimeline(int frameCount, int vertexCount, std::pmr::memory_resource* keys = std::pmr::new_delete_resource());

    int slotIndex = 0;
    const Attachment* attachment = nullptr;

    int vertexCount() const { return vertexCount_; }
    // Takes `vertices`, which must hold vertexCount values.
    void setFrame(int frameIndex, float time, std::vector<float> vertices);
    const std::vector<float>& frameVertices(int frameIndex) const { return vertices_[static_cast<size_t>(frameIndex)]; }

    int frameCount() const override { return static_cast<int>(times_.size()); }
    float frameTime(int frameIndex) const override { return times_[static_cast<size_t>(frameIndex)]; }
    void apply(Skeleton& skeleton, float time, float alpha) const override;

private:
    int vertexCount_;
    Keys<float> times_;
    std::vector<std::vector<float>> vertices_;
};

}  // namespace skeleton
