// A polygon in bone space, used for hit tests rather than drawing.
// Owned by a Skin. Main thread.
#pragma once

#include <vector>

#include "skeleton/Attachment.h"

namespace skeleton {

class Bone;

class BoundingBoxAttachment : public Attachment {
public:
    explicit BoundingBoxAttachment(std::string name) : Attachment(std::move(name), AttachmentType::BoundingBox) {}

    // The polygon in skeleton coordinates, x and y interleaved.
    void computeWorldVertices(const Bone& bone, std::vector<float>& out) const;

    std::vector<float> vertices;  // x, y pairs in bone space
};

}  // namespace skeleton
