// The hot update as the fuzz targets drive it: made directly (scripts make it through
// create()), owned by one count that the target releases. Main thread.
#pragma once

#include "update/UpdateEngine.h"

namespace fuzz {

class FuzzedUpdateEngine : public UpdateEngine {
public:
    FuzzedUpdateEngine() = default;
};

}  // namespace fuzz
