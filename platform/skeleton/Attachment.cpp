// Out-of-line destructor so that the vtable of attachments lives in one place.
// No state of its own. Any thread.
#include "skeleton/Attachment.h"

namespace skeleton {

Attachment::~Attachment() = default;

}  // namespace skeleton
