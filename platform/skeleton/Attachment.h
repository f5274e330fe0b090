// Base of everything a slot can show: a name and one of four kinds.
// Attachments are owned by the Skin that holds them; slots point at them. Main thread.
#pragma once

#include <string>

namespace skeleton {

enum class AttachmentType { Region, BoundingBox, Mesh, SkinnedMesh };

class Attachment {
public:
    virtual ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    const std::string& name() const { return name_; }
    AttachmentType type() const { return type_; }

protected:
    Attachment(std::string name, AttachmentType type) : name_(std::move(name)), type_(type) {}

private:
    std::string name_;
    AttachmentType type_;
};

}  // namespace skeleton
