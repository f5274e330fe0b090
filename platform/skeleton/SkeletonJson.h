// The settings a skeleton JSON reader works with: the scale applied to positions and
// sizes, the attachment loader, and the error text of the last read.
// Either borrows a loader or owns an atlas loader over a borrowed atlas. Reading thread.
#pragma once

#include <memory>
#include <string>

#include "skeleton/Atlas.h"
#include "skeleton/AtlasAttachmentLoader.h"
#include "skeleton/AttachmentLoader.h"

namespace skeleton {

class SkeletonJson {
public:
    explicit SkeletonJson(const Atlas& atlas)
        : ownLoader_(std::make_unique<AtlasAttachmentLoader>(atlas)), loader_(ownLoader_.get()) {}
    explicit SkeletonJson(AttachmentLoader& loader) : loader_(&loader) {}

    AttachmentLoader& attachmentLoader() const { return *loader_; }

    float scale = 1.0f;
    std::string error;  // empty: none

private:
    std::unique_ptr<AtlasAttachmentLoader> ownLoader_;
    AttachmentLoader* loader_;
};

}  // namespace skeleton
