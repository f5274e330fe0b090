// The attachment loader over an atlas: textured kinds take the atlas region named by
// their path; a missing region fails with "Region not found: " and the path.
// Borrows the atlas, which must outlive it and the attachments it makes. Reading thread.
#pragma once

#include "skeleton/Atlas.h"
#include "skeleton/AttachmentLoader.h"

namespace skeleton {

class AtlasAttachmentLoader : public AttachmentLoader {
public:
    explicit AtlasAttachmentLoader(const Atlas& atlas) : atlas_(atlas) {}

    std::unique_ptr<Attachment> newAttachment(const Skin& skin, AttachmentType type, const std::string& name,
                                              const std::string& path) override;

private:
    const Atlas& atlas_;
};

}  // namespace skeleton
