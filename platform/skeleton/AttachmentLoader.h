// Makes the attachments a skeleton reader asks for. A loader that cannot make one
// returns null and leaves two error texts (a reason and the name concerned).
// Owned by whoever reads skeletons with it; used on the reading thread.
#pragma once

#include <memory>
#include <string>

#include "skeleton/Attachment.h"

namespace skeleton {

class Skin;

class AttachmentLoader {
public:
    virtual ~AttachmentLoader() = default;

    virtual std::unique_ptr<Attachment> newAttachment(const Skin& skin, AttachmentType type,
                                                      const std::string& name, const std::string& path) = 0;

    bool hasError() const { return !error1_.empty(); }
    const std::string& error1() const { return error1_; }
    const std::string& error2() const { return error2_; }
    void clearError() {
        error1_.clear();
        error2_.clear();
    }

protected:
    void setError(std::string error1, std::string error2) {
        error1_ = std::move(error1);
        error2_ = std::move(error2);
    }

private:
    std::string error1_;
    std::string error2_;
};

}  // namespace skeleton
