// The FFD keys' gatherer: what it does once an animation rather than per token. Owned by
// the reader; the reading thread.
#include "skeleton/FfdKeys.h"

namespace skeleton_json {

void FfdKeys::clear(float scale) {
    skins.clear();
    slots.clear();
    attachments.clear();
    keys.clear();
    curves.clear();
    values.clear();
    gathered = false;
    scale_ = scale;
    level_ = kStart;
}

}  // namespace skeleton_json
