// Out-of-line destructor of the timeline base. Main thread.
#include "skeleton/Timeline.h"

namespace skeleton {

Timeline::~Timeline() = default;

}  // namespace skeleton
