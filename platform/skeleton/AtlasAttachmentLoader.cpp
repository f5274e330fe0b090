// Fills the region fields of new attachments from the atlas. Reading thread.
#include "skeleton/AtlasAttachmentLoader.h"

#include "skeleton/BoundingBoxAttachment.h"
#include "skeleton/MeshAttachment.h"
#include "skeleton/RegionAttachment.h"
#include "skeleton/SkinnedMeshAttachment.h"

namespace skeleton {

namespace {

// Builds an attachment of the requested kind and copies the atlas region's UVs, offsets and sizes
// into it as floats. Bounding boxes need no image and skip the atlas; the other kinds first find
// their region and fail without it. Both mesh kinds go through one template, which works on any
// type with these field names. Each textured attachment also keeps a pointer to the region itself.
template <typename Mesh>
void takeRegion(Mesh& mesh, const AtlasRegion& region) {
    mesh.region = &region;
    mesh.regionU = region.u;
    mesh.regionV = region.v;
    mesh.regionU2 = region.u2;
    mesh.regionV2 = region.v2;
    mesh.regionRotate = region.rotate;
    mesh.regionOffsetX = static_cast<float>(region.offsetX);
    mesh.regionOffsetY = static_cast<float>(region.offsetY);
    mesh.regionWidth = static_cast<float>(region.width);
    mesh.regionHeight = static_cast<float>(region.height);
    mesh.regionOriginalWidth = static_cast<float>(region.originalWidth);
    mesh.regionOriginalHeight = static_cast<float>(region.originalHeight);
}

}  // namespace

std::unique_ptr<Attachment> AtlasAttachmentLoader::newAttachment(const Skin&, AttachmentType type,
                                                                 const std::string& name,
                                                                 const std::string& path) {
    // Returned before the lookup, so a bounding box never fails for want of a region.
    if (type == AttachmentType::BoundingBox) return std::make_unique<BoundingBoxAttachment>(name);

    // Looked up by path, not by name, so attachments with different names can share one region.
    const AtlasRegion* region = atlas_.findRegion(path);
    if (!region) {
        setError("Region not found: ", path);
        return nullptr;
    }
    switch (type) {
        case AttachmentType::Region: {
            auto attachment = std::make_unique<RegionAttachment>(name);
            attachment->region = region;
            // Unlike the meshes, which store the region's UVs and rotate flag as they are, this
            // kind passes them through setUVs().
            attachment->setUVs(region->u, region->v, region->u2, region->v2, region->rotate);
            attachment->regionOffsetX = static_cast<float>(region->offsetX);
            attachment->regionOffsetY = static_cast<float>(region->offsetY);
            attachment->regionWidth = static_cast<float>(region->width);
            attachment->regionHeight = static_cast<float>(region->height);
            attachment->regionOriginalWidth = static_cast<float>(region->originalWidth);
            attachment->regionOriginalHeight = static_cast<float>(region->originalHeight);
            return attachment;
        }
        case AttachmentType::Mesh: {
            auto attachment = std::make_unique<MeshAttachment>(name);
            takeRegion(*attachment, *region);
            return attachment;
        }
        case AttachmentType::SkinnedMesh: {
            auto attachment = std::make_unique<SkinnedMeshAttachment>(name);
            takeRegion(*attachment, *region);
            return attachment;
        }
        // Already handled above; listed so that the switch names every kind.
        case AttachmentType::BoundingBox:
            break;
    }
    return nullptr;
}

}  // namespace skeleton
